// Whether a registry file may be used: the registry names the libraries that every host loads,
// so a file that anyone but its owner could change is refused, as ssh refuses such a key file.
#pragma once

#include <sys/stat.h>

#include <string>

namespace ostrel::com::registry::detail {

// Throws ComError(E_ACCESSDENIED) naming the file and its mode unless `file` is owned by the
// caller or root and not writable by its group or others.
void check_registry_file(const struct stat& file, const std::string& path);

// Throws ComError(E_ACCESSDENIED) when users other than its owner can add or rename entries in
// `folder`, the folder that holds the registry file `path`: group or others may write it and it
// is not sticky.
void check_registry_folder(const struct stat& folder, const std::string& folder_path,
                           const std::string& path);

// Whether a lock file may carry the registry's lock and change counter: a regular file with no
// other name, owned by the registry's owner.
bool is_trusted_lock(const struct stat& lock, uid_t registry_owner);

}  // namespace ostrel::com::registry::detail

namespace ostrel::com::registry::detail {

// The machine's drop-in files and their folders are trusted only from root, whoever reads
// them: each throws ComError(E_ACCESSDENIED) naming the file or folder and its mode unless it
// is owned by root and not writable by its group or others (a sticky folder aside, whose
// entries only their owners can rename or remove).
void check_system_file(const struct stat& file, const std::string& path);
void check_system_folder(const struct stat& folder, const std::string& folder_path);

}  // namespace ostrel::com::registry::detail
