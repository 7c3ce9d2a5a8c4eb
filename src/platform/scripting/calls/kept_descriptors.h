// One budget for the descriptors that the service keeps open between the steps that use them:
// the windows of held folders, the anchors of File objects and the windows of walks (the
// deepest folders of each). Whatever is kept draws on this one count, so the total stays
// bounded however many objects, walks and threads there are; what is not kept is reached
// again by name, or reopened and checked by device and inode (reopen_folder in tree_walk.h).
// A descriptor a step is using right now is never refused: it counts, and pushes the
// budget's other holders to give theirs back.
#pragma once

#include <cstddef>

namespace ostrel::scripting {

inline constexpr size_t kKeptDescriptors = 96;

// Takes one descriptor's share when the budget has one left.
bool take_kept_descriptor();
// Counts one that must stay open whatever the budget says (a folder a call is using).
void count_kept_descriptor();
void give_back_kept_descriptor();
// Whether more are kept than the budget allows (the optional holders then close theirs).
bool kept_descriptors_over_budget();
size_t kept_descriptor_count();

}  // namespace ostrel::scripting
