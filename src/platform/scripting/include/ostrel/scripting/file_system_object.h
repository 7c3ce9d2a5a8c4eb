// The file-system service over POSIX, for callers inside this process.
//
// How the service fails: a failing step throws the service's error (com::ComError with the
// platform's code and description, made by fail and fail_errno in errors.h) as soon as it
// knows, and every function between it and the interface lets it travel. Each interface method
// is a boundary (Object::guarded): there the error becomes the status code and the thread's
// error info; nothing else crosses an interface. A failure is caught inside only where a step
// is documented to go on without it (mirroring the read-only bit into the stored flags, putting
// stored flags back after a mode change failed). The walks of whole trees (tree_walk.h,
// parallel_walk.h) are the one exception: their workers hand errno values back to the walk
// that runs them, which throws the first one on the calling thread.
//
// Linking ostrel_scripting_impl gives a real Scripting.FileSystemObject without the registry:
// CreateFileSystem hands out a new service object; RegisterFileSystemClass makes
// CoCreateInstance find it for this process.
#pragma once

#include "ostrel/com/api.h"
#include "ostrel/fs/file_system.h"

namespace ostrel::com {
struct ModuleDescription;
}

namespace ostrel::scripting {

// What the service takes an item to be: a regular file or a symbolic link is a file (a link
// is never followed in the last component, except to read CopyFile's source); a directory is
// a folder; a socket, FIFO or device is neither. The existence tests answer False for those,
// the collections leave them out, naming one to GetFile, GetFolder, DeleteFile or CopyFile
// fails with 52 "Bad file name or number" (a FIFO is never opened for reading), CopyFolder
// reports the same for one inside the tree, and DeleteFolder removes them with their folder.
//
// Creates a service object and queries it for `riid` (IUnknown or IOstrelFileSystem).
HRESULT CreateFileSystem(REFIID riid, void** object);

// The description of the in-process library: its one class and its registry entries.
ostrel::com::ModuleDescription& ScriptingModule();

}  // namespace ostrel::scripting
