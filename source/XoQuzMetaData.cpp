// The metadata tree's node classes: class records, ownership of child lists,
// child access, typed accessors and lookups, kind names and the short type
// text. The stream form lives in XoQuzMetaStream.cpp, the DDL text in
// XoQuzMetaDDL.cpp.
#include "XoQuzMetaData.h"

#include <algorithm>
#include <iterator>
#include <memory>

#include "Format.h"

namespace quz {

namespace {

// Stored as the Create pointer of each class record. The base constructor enters the new node in
// the owner's list, so the owner already holds the returned pointer; with a null owner or a
// negative listIndex the caller alone holds it.
template <typename T>
TMetaNode* CreateNode(TMetaNode* owner, int listIndex) {
  return new T(owner, listIndex);
}

// Every child record begins with a 4-byte item (a string length or a
// count), so a list of n children needs at least 4n bytes.
constexpr size_t kMinRecordSize = 4;

}  // namespace

// The record is a static inside the function, built on the first call, which also builds the
// parent's record first. Start-up order therefore doesn't matter, and each class has one record
// whose address serves as its identity.
#define QUZ_META_CLASS_RECORD(T, PARENT)                                                \
  const TMetaClass& T::Class() {                                                        \
    static const TMetaClass record{#T, T::kNodeKind, &PARENT::Class(), &CreateNode<T>}; \
    return record;                                                                      \
  }

// The end of every parent chain: the null Parent stops InheritsFrom, and the null Create makes
// RestoreFromStream refuse to build a bare node.
const TMetaClass& TMetaNode::Class() {
  static const TMetaClass record{"TMetaNode", ntNode, nullptr, nullptr};
  return record;
}
QUZ_META_CLASS_RECORD(TMetaDataBase, TMetaNode)
QUZ_META_CLASS_RECORD(TMetaException, TMetaNode)
QUZ_META_CLASS_RECORD(TMetaGenerator, TMetaNode)
QUZ_META_CLASS_RECORD(TMetaCheck, TMetaNode)
QUZ_META_CLASS_RECORD(TMetaTrigger, TMetaNode)
QUZ_META_CLASS_RECORD(TMetaUDF, TMetaNode)
QUZ_META_CLASS_RECORD(TMetaView, TMetaNode)
QUZ_META_CLASS_RECORD(TMetaProcedure, TMetaNode)
QUZ_META_CLASS_RECORD(TMetaRole, TMetaNode)
QUZ_META_CLASS_RECORD(TMetaTable, TMetaNode)
QUZ_META_CLASS_RECORD(TMetaBaseField, TMetaNode)
QUZ_META_CLASS_RECORD(TMetaUDFField, TMetaBaseField)
QUZ_META_CLASS_RECORD(TMetaField, TMetaBaseField)
QUZ_META_CLASS_RECORD(TMetaProcInField, TMetaField)
QUZ_META_CLASS_RECORD(TMetaProcOutField, TMetaField)
QUZ_META_CLASS_RECORD(TMetaTableField, TMetaField)
QUZ_META_CLASS_RECORD(TMetaDomain, TMetaTableField)
QUZ_META_CLASS_RECORD(TMetaConstraint, TMetaNode)
QUZ_META_CLASS_RECORD(TMetaForeign, TMetaConstraint)
QUZ_META_CLASS_RECORD(TMetaIndex, TMetaConstraint)
QUZ_META_CLASS_RECORD(TMetaPrimary, TMetaConstraint)
QUZ_META_CLASS_RECORD(TMetaUnique, TMetaConstraint)

#undef QUZ_META_CLASS_RECORD

// ------------------------------------------------------------ class records

bool TMetaClass::InheritsFrom(const TMetaClass& other) const {
  // The walk starts at this record, so a class counts as inheriting from itself. For TMetaDomain
  // it passes TMetaTableField, TMetaField and TMetaBaseField before it ends at TMetaNode. Records
  // are compared by address, not by name.
  for (const TMetaClass* c = this; c != nullptr; c = c->Parent)
    if (c == &other) return true;
  return false;
}

// Rebuilds a node and, by recursion, everything below it. The stream holds the node's own values
// first, then for each child list a count followed by that many child records.
TMetaNode* TMetaClass::RestoreFromStream(TMetaNode* owner, int listIndex,
                                         TMetaStream& stream) const {
  if (Create == nullptr) throw EAssertionFailed(msg::kAssertionFailure);
  // Until the subtree is complete the node is held here; a failure deletes
  // it, which also takes it out of the owner's list.
  std::unique_ptr<TMetaNode> node(Create(owner, listIndex));
  node->ReadFromStream(stream);
  // Lists are read in the order the node's constructor added them, so reordering AddChildList
  // calls changes the stream layout as well as the list indexes.
  for (int list = 0; list < node->ChildListCount(); ++list) {
    const int32_t count = metastream::ReadCount(stream, kMinRecordSize);
    const TMetaClass& childClass = *node->lists_[list].NodeClass;
    // The returned pointer can be dropped because the child has already put itself into the node's
    // list. If a child throws, the holder above deletes this node together with the children read
    // so far.
    for (int32_t i = 0; i < count; ++i) childClass.RestoreFromStream(node.get(), list, stream);
  }
  // Runs once the node's own children are complete, and after their own checks. Later siblings of
  // this node are not read yet, so a check here can't count on them: a foreign key may point to a
  // table further on.
  node->CheckRestored();
  // From here the owner's list keeps the node alive; a node restored without an owner has to be
  // deleted by the caller.
  return node.release();
}

// ---------------------------------------------------------------- TMetaNode

TMetaNode::TMetaNode(TMetaNode* owner, int listIndex) {
  // Without an owner, or with a negative index, the node stands alone as the top of its own tree
  // and owner_ is left unset.
  if (owner != nullptr && listIndex >= 0) {
    if (listIndex >= owner->ChildListCount())
      throw EQuzError(Format(msg::kIndexOutOfBound, listIndex));
    // The append comes after the range check and before owner_ is set, so a throw in this
    // constructor leaves the owner's list as it was. If a derived constructor throws later, the
    // base destructor takes the entry out again.
    owner->lists_[listIndex].Items.push_back(this);
    owner_ = owner;
  }
}

// A node owns its children and deletes them with itself. Clearing each child's owner_ first also
// keeps the child from calling Forget, which would erase from the very list being walked.
TMetaNode::~TMetaNode() {
  for (TChildList& list : lists_) {
    for (TMetaNode* child : list.Items) {
      child->owner_ = nullptr;  // no need to search our lists for it
      delete child;
    }
    list.Items.clear();
  }
  // Leaves no dangling pointer in the owner. The siblings behind this node move down one place,
  // and positions stored elsewhere, such as DomainIndex or ForTableIndex, are not adjusted here.
  if (owner_ != nullptr) owner_->Forget(this);
}

void TMetaNode::Forget(TMetaNode* child) {
  // A failing restore or constructor removes the node it just appended, so
  // search from the back.
  for (auto list = lists_.rbegin(); list != lists_.rend(); ++list) {
    auto found = std::find(list->Items.rbegin(), list->Items.rend(), child);
    if (found != list->Items.rend()) {
      // A reverse iterator's base() lies one element past the one it refers to, hence the step
      // first. In A, B, C with B found, next refers to A and its base() is B, the element to
      // erase.
      list->Items.erase(std::next(found).base());
      return;
    }
  }
}

// A list's index is its place in the order of these calls, so each constructor must add its lists
// in the order the OID constants number them. The class given here is the one restored children
// are created from.
void TMetaNode::AddChildList(TMetaNodeClass nodeClass) { lists_.push_back({nodeClass, {}}); }

const TMetaNode::TChildList& TMetaNode::List(int listIndex) const {
  if (listIndex < 0 || listIndex >= ChildListCount())
    throw EQuzError(Format(msg::kIndexOutOfBound, listIndex));
  return lists_[static_cast<size_t>(listIndex)];
}

TMetaNodeClass TMetaNode::ChildClass(int listIndex) const { return List(listIndex).NodeClass; }

int TMetaNode::ChildCount(int listIndex) const {
  return static_cast<int>(List(listIndex).Items.size());
}

TMetaNode* TMetaNode::Child(int listIndex, int index) const {
  const TChildList& list = List(listIndex);
  if (index < 0 || static_cast<size_t>(index) >= list.Items.size())
    throw EQuzError(Format(msg::kIndexOutOfBound, index));
  return list.Items[static_cast<size_t>(index)];
}

// Empties one list but keeps the list and its class. The pointers are swapped out before any child
// is deleted, so the tree doesn't show half-deleted entries meanwhile.
void TMetaNode::ClearChildren(int listIndex) {
  List(listIndex);  // range check
  std::vector<TMetaNode*> items;
  items.swap(lists_[static_cast<size_t>(listIndex)].Items);
  for (TMetaNode* child : items) {
    child->owner_ = nullptr;
    delete child;
  }
}

// Climbs from the node itself, so a database node returns itself. A subtree not attached to a
// database gives null, which Domain and ForTable turn into an assertion failure.
const TMetaDataBase* TMetaNode::Root() const {
  for (const TMetaNode* node = this; node != nullptr; node = node->owner_)
    if (auto root = dynamic_cast<const TMetaDataBase*>(node)) return root;
  return nullptr;
}

// ---------------------------------------------------------------- kind names

std::string TMetaNode::KindName() const { return "Node"; }
std::string TMetaDataBase::KindName() const { return "Database"; }
std::string TMetaException::KindName() const { return "Exception"; }
std::string TMetaGenerator::KindName() const { return "Generator"; }
std::string TMetaCheck::KindName() const { return "Check"; }
std::string TMetaTrigger::KindName() const { return "Trigger"; }
std::string TMetaUDF::KindName() const { return "UDF"; }
std::string TMetaView::KindName() const { return "View"; }
std::string TMetaProcedure::KindName() const { return "Procedure"; }
std::string TMetaRole::KindName() const { return "Role"; }
std::string TMetaTable::KindName() const { return "Table"; }
std::string TMetaBaseField::KindName() const { return "Field"; }
std::string TMetaProcInField::KindName() const { return "Input parameter"; }
std::string TMetaProcOutField::KindName() const { return "Output parameter"; }
std::string TMetaDomain::KindName() const { return "Domain"; }
std::string TMetaConstraint::KindName() const { return "Constraint"; }
std::string TMetaForeign::KindName() const { return "Foreign"; }
std::string TMetaIndex::KindName() const { return "Indice"; }
std::string TMetaPrimary::KindName() const { return "Primary key"; }
std::string TMetaUnique::KindName() const { return "Unique"; }

// ------------------------------------------------------------- child lists

TMetaDataBase::TMetaDataBase(TMetaNode* owner, int listIndex) : TMetaNode(owner, listIndex) {
  // Domains come before tables, so when a table is restored the domains its columns refer to by
  // DomainIndex are already in the tree.
  AddChildList(&TMetaDomain::Class());
  AddChildList(&TMetaTable::Class());
  AddChildList(&TMetaView::Class());
  AddChildList(&TMetaProcedure::Class());
  AddChildList(&TMetaGenerator::Class());
  AddChildList(&TMetaException::Class());
  AddChildList(&TMetaUDF::Class());
  AddChildList(&TMetaRole::Class());
  AssignOptions(TMetaDataOptions());
}

TMetaTable::TMetaTable(TMetaNode* owner, int listIndex) : TMetaNode(owner, listIndex) {
  // Columns come first because keys and indices refer to them by position in this list.
  AddChildList(&TMetaTableField::Class());
  AddChildList(&TMetaPrimary::Class());
  AddChildList(&TMetaForeign::Class());
  AddChildList(&TMetaTrigger::Class());
  AddChildList(&TMetaUnique::Class());
  AddChildList(&TMetaIndex::Class());
  AddChildList(&TMetaCheck::Class());
}

TMetaView::TMetaView(TMetaNode* owner, int listIndex) : TMetaNode(owner, listIndex) {
  AddChildList(&TMetaField::Class());
  AddChildList(&TMetaTrigger::Class());
}

TMetaProcedure::TMetaProcedure(TMetaNode* owner, int listIndex) : TMetaNode(owner, listIndex) {
  AddChildList(&TMetaProcInField::Class());
  AddChildList(&TMetaProcOutField::Class());
}

TMetaUDF::TMetaUDF(TMetaNode* owner, int listIndex) : TMetaNode(owner, listIndex) {
  // The returned value has no list of its own: it sits among the arguments, and the DDL text finds
  // it by comparing Position with ReturnArgument.
  AddChildList(&TMetaUDFField::Class());
}

// ------------------------------------------------------------ the root

void TMetaDataBase::AssignOptions(const TMetaDataOptions& options) {
  Objects = options.Objects;
  Tables = options.Tables;
  Views = options.Views;
  Procedures = options.Procedures;
  UDFs = options.UDFs;
  SysInfos = options.SysInfos;
}

namespace {

// A linear search with an exact, case-sensitive comparison: "orders" does not match "ORDERS". The
// first match wins, and -1 means there is none.
int FindPosition(const TMetaNode& node, int listIndex, std::string_view name) {
  for (int i = 0, n = node.ChildCount(listIndex); i < n; ++i)
    if (node.Child(listIndex, i)->Name == name) return i;
  return -1;
}

[[noreturn]] void NotFound(const char* message, std::string_view name) {
  throw Exception(Format(message, std::string(name).c_str()));
}

}  // namespace

// A missing name throws instead of returning -1, which lets FindTable pass the result straight on
// as an index.
int TMetaDataBase::TablePosition(std::string_view name) const {
  const int position = FindPosition(*this, OIDTable, name);
  if (position < 0) NotFound(msg::kTableNotFound, name);
  return position;
}

TMetaTable* TMetaDataBase::FindTable(std::string_view name) const {
  return Table(TablePosition(name));
}

int TMetaDataBase::DomainPosition(std::string_view name) const {
  const int position = FindPosition(*this, OIDDomain, name);
  if (position < 0) NotFound(msg::kDomainNotFound, name);
  return position;
}

TMetaProcedure* TMetaDataBase::FindProcedure(std::string_view name) const {
  const int position = FindPosition(*this, OIDProcedure, name);
  if (position < 0) NotFound(msg::kProcedureNotFound, name);
  return Procedure(position);
}

int TMetaTable::FieldPosition(std::string_view name) const {
  const int position = FindPosition(*this, OIDTableField, name);
  // Unlike the lookups on the database, a missing column raises EQuzError rather than Exception.
  if (position < 0) throw EQuzError(Format(msg::kFieldNameNotFound, std::string(name).c_str()));
  return position;
}

// ------------------------------------------------------- linked positions

TMetaDomain* TMetaTableField::Domain() const {
  // A negative index marks a column that has its own type instead of a domain. It is answered
  // before the root is looked up, so it works in a detached tree too.
  if (DomainIndex < 0) return nullptr;
  const TMetaDataBase* root = Root();
  if (root == nullptr) throw EAssertionFailed(msg::kAssertionFailure);
  return root->Domain(DomainIndex);
}

TMetaTable* TMetaConstraint::OwnerTable() const {
  // The cast gives null both for a missing owner and for one that is no table, so either case ends
  // in the assertion.
  auto table = dynamic_cast<TMetaTable*>(Owner());
  if (table == nullptr) throw EAssertionFailed(msg::kAssertionFailure);
  return table;
}

TMetaTableField* TMetaConstraint::Field(int i) const {
  if (i < 0 || i >= FieldCount()) throw EAssertionFailed(Format("%d %s", i, ClassName()));
  // Two steps: i counts within the key, and FieldIndexes gives the column's position in the table.
  // With FieldIndexes 2, 0, Field(0) is the table's third column and Field(1) its first.
  return OwnerTable()->Field(FieldIndexes[static_cast<size_t>(i)]);
}

TMetaTable* TMetaForeign::ForTable() const {
  const TMetaDataBase* root = Root();
  if (root == nullptr) throw EAssertionFailed(msg::kAssertionFailure);
  return root->Table(ForTableIndex);
}

TMetaTableField* TMetaForeign::ForField(int i) const {
  if (i < 0 || i >= ForFieldCount()) throw EAssertionFailed(msg::kAssertionFailure);
  // These positions count in the referenced table, not in the table that owns the key.
  return ForTable()->Field(ForFieldIndexes[static_cast<size_t>(i)]);
}

// ------------------------------------------------------------- type text

std::string MetaFieldTypeName(TMetaFieldType type) {
  // Indexed by the enum's numeric value, so the order must follow TMetaFieldType: 1 gives NUMERIC,
  // 15 gives INT64.
  static const char* const kNames[] = {
      "",          "NUMERIC", "CHAR",   "VARCHAR", "CSTRING",
      "SMALLINT",  "INTEGER", "QUAD",   "FLOAT",   "DOUBLE PRECISION",
      "TIMESTAMP", "BLOB",    "BLOBID", "DATE",    "TIME",
      "INT64",     "BOOLEAN"};
  static_assert(std::size(kNames) == 17);
  const int value = static_cast<int>(type);
  // A value outside the range, as a cast could produce, gives an empty name instead of reading
  // past the table.
  return value >= 0 && value < kMetaFieldTypeCount ? kNames[value] : "";
}

// Length counts bytes: 30 bytes at 3 bytes per character make 10 characters.
int TMetaBaseField::CharacterLength() const {
  // A character set row without a bytes-per-character value leaves 0 here;
  // the byte length is then the best length there is (and no division by
  // zero).
  return BytesPerCharacter > 0 ? Length / BytesPerCharacter : Length;
}

// Shorter than TypeText: array bounds, character set and blob details are left out, and a 64-bit
// integer stays INT64, so the result is not meant for DDL.
std::string TMetaBaseField::ShortTypeText() const {
  const std::string name = MetaFieldTypeName(FieldType);
  switch (FieldType) {
    case mftNumeric:
      return Format("%s(%d,%d)", name.c_str(), Precision, Scale);
    case mftChar:
    case mftVarchar:
    case mftCstring:
      return Format("%s(%d)", name.c_str(), CharacterLength());
    default:
      return name;
  }
}

}  // namespace quz
