#pragma once
// One hive file on disk: consistent snapshots for readers, locked
// read-change-replace cycles for writers, and the setting aside of files that
// cannot be read. Snapshots are cached per file and read again only when the
// file's identity (device, inode, size, modification and change times) differs.
#include <functional>
#include <memory>
#include <string>

#include "platform/Registry.h"
#include "platform/RegistryFile.h"

namespace platform::reg {

// The current contents of the hive file (empty when it does not exist, cannot
// be read, or was damaged and has been set aside).
std::shared_ptr<const RegTree> ReadHive(const std::string& file);

// Applies change to the current contents under the hive's lock and, when it
// reports a change, replaces the file atomically. change returns the result of
// the operation and sets changed; nothing is written unless changed is set.
using HiveChange = std::function<LSTATUS(RegTree& tree, bool& changed)>;
LSTATUS ModifyHive(const std::string& file, const HiveChange& change);

// Forgets every cached snapshot (tests that edit hive files by hand).
void DropHiveCache();

} // namespace platform::reg
