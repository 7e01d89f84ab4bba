/*
 * Keeps the process-wide tables. Definitions live in an ordered map used for iteration, beside a
 * hash index whose keys view the map's own key strings and whose values point at the map's slots,
 * and a 256-slot array for one-byte names; every change keeps all three in step. Built-in rows
 * that families announce are kept by name and installed through entry_of, which applies the
 * sandbox switch at install time. Each table is a heap object that is never freed, so it outlives
 * static destructors.
 */
#include "cells/tables.h"

#include <vector>

namespace tove {

// A one-byte name is looked up only in the array, which starts all null, so a name never entered
// answers nullptr.
CellRef* DefinitionTable::find(std::string_view name) {
  if (name.size() == 1) return single_[static_cast<unsigned char>(name[0])];
  auto it = index_.find(name);
  return it == index_.end() ? nullptr : it->second;
}

CellRef& DefinitionTable::entry(std::string_view name) {
  if (CellRef* slot = find(name)) return *slot;
  // std::map nodes stay put while other entries come and go, so the view of it->first and the
  // pointer to it->second stay valid until this entry is erased; inserted holds because find
  // missed.
  auto [it, inserted] = map_.emplace(std::string(name), make_atom(std::string_view{}));
  TOVE_ASSERT(inserted);
  index_.emplace(std::string_view(it->first), &it->second);
  if (name.size() == 1) single_[static_cast<unsigned char>(name[0])] = &it->second;
  return it->second;
}

void DefinitionTable::set(std::string_view name, CellRef body) {
  TOVE_ASSERT(body);
  // Assigning into the existing slot keeps any pointer from find aimed at the new body.
  entry(name) = std::move(body);
}

bool DefinitionTable::erase(std::string_view name) {
  auto it = map_.find(name);
  if (it == map_.end()) return false;
  // The index key views the node's string, so it is removed while that string still exists;
  // erasing the map node first would leave the index hashing a dangling view.
  index_.erase(std::string_view(it->first));
  if (name.size() == 1) single_[static_cast<unsigned char>(name[0])] = nullptr;
  map_.erase(it);
  return true;
}

void DefinitionTable::clear() {
  // The array and index are emptied before the map frees the strings they view.
  single_.fill(nullptr);
  index_.clear();
  map_.clear();
}

void DefinitionTable::copy_from(const DefinitionTable& other) {
  clear();
  for (const auto& [name, body] : other) set(name, body.share());
}

DefinitionTable& definitions() {
  static DefinitionTable* table = new DefinitionTable;  // lives to the exit
  return *table;
}

DefinitionTable& prelude_snapshot() {
  static DefinitionTable* table = new DefinitionTable;
  return *table;
}

NameSet& uncached_names() {
  static NameSet* names = new NameSet;
  return *names;
}

BuiltinTable& builtin_table() {
  static BuiltinTable* table = new BuiltinTable;
  return *table;
}

// The pointer stays valid across set_sandboxed and add_builtin_family, because insert_or_assign on
// an existing name assigns into the same node.
const BuiltinEntry* find_builtin(std::string_view name) {
  const BuiltinTable& table = builtin_table();
  auto it = table.find(name);
  return it == table.end() ? nullptr : &it->second;
}

// Rows are concatenated in the order given and duplicates are kept; add_builtin_family asserts
// that repeated names agree.
std::vector<BuiltinSpec> join_members(std::initializer_list<std::span<const BuiltinSpec>> parts) {
  std::vector<BuiltinSpec> all;
  for (std::span<const BuiltinSpec> part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

CellRef answer_z(CellRef redex) {
  // The arguments are released unread before the refusal is built.
  redex.reset();
  return make_atom("Z");
}

namespace {

bool g_sandboxed = false;

BuiltinRows& rows() {
  static BuiltinRows* announced = new BuiltinRows;  // lives to the exit
  return *announced;
}

// The one place the sandbox refuses: an outside row's entry answers "Z".
BuiltinEntry entry_of(const BuiltinSpec& row) {
  // A refused entry keeps the row's arity, so the machine still collects the same arguments; it
  // drops the word, truth and value rules and is asked only at its own step, by BuiltinEntry's
  // default.
  const bool refused = g_sandboxed && row.reach == Reach::outside;
  if (refused) return {row.arity, answer_z};
  return {row.arity, row.handler, row.words, row.truths, row.values, row.asked};
}

// Entries are replaced in place, so a pointer to one stays good.
void install(const BuiltinSpec& row) {
  builtin_table().insert_or_assign(std::string(row.name), entry_of(row));
}

}  // namespace

const BuiltinRows& builtin_rows() { return rows(); }

void add_builtin_family(std::span<const BuiltinSpec> family) {
  for (const BuiltinSpec& row : family) {
    TOVE_ASSERT(!row.name.empty() && row.handler != nullptr);
    // The map key views the family's own name storage; the row is then installed with the current
    // sandbox state.
    auto [it, added] = rows().emplace(row.name, row);
    // A name has one row: announcing a family again adds nothing.
    TOVE_ASSERT(added || (it->second.arity == row.arity && it->second.handler == row.handler &&
                          it->second.reach == row.reach && it->second.words == row.words &&
                          it->second.truths == row.truths && it->second.values == row.values &&
                          it->second.asked == row.asked));
    install(row);
  }
}

void register_builtins() {
  // emplace leaves existing entries untouched, so only missing names are added, each under the
  // present sandbox state.
  for (const auto& [name, row] : rows()) builtin_table().emplace(std::string(name), entry_of(row));
}

bool sandboxed() { return g_sandboxed; }

void set_sandboxed(bool on) {
  g_sandboxed = on;
  // On an empty table there is nothing to switch; a later register_builtins reads the new flag.
  // Only outside rows are reinstalled, since no inside entry depends on the flag.
  if (builtin_table().empty()) return;
  for (const auto& [name, row] : rows()) {
    if (row.reach == Reach::outside) install(row);
  }
}

}  // namespace tove
