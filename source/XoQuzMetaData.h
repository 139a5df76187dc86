// The metadata tree: one node class per kind of database object, each with
// its attributes and its fixed child lists, the typed accessors and lookups,
// the loading options, the byte-stream form (XoQuzMetaStream.cpp) and the DDL
// text (XoQuzMetaDDL.cpp). Filling a tree from the server's system tables is
// the loader's business; it fills the public attributes and child lists here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "XoQuzConst.h"
#include "XoQuzErrors.h"
#include "XoQuzMetaStream.h"

namespace quz {

class TMetaNode;
class TMetaDataBase;
class TMetaTable;

namespace msg {
inline constexpr const char* kTableNotFound = "Table %s not found";
inline constexpr const char* kDomainNotFound = "Domain %s not found";
inline constexpr const char* kProcedureNotFound = "Procedure %s not found";
inline constexpr const char* kFieldNameNotFound = "Field %s not found";
inline constexpr const char* kAssertionFailure = "Assertion failure";
}  // namespace msg

// What a node class can answer without an instance: the record a child list
// holds so that the stream reader can make nodes of the list's class.
struct TMetaClass {
  const char* ClassName;
  TMetaNodeKind NodeKind;
  const TMetaClass* Parent;  // none for TMetaNode
  // A new node of the class joining list listIndex of owner (when owner is
  // given and listIndex is not negative; the caller owns it otherwise).
  // None for the abstract TMetaNode.
  TMetaNode* (*Create)(TMetaNode* owner, int listIndex);

  bool InheritsFrom(const TMetaClass& other) const;
  // Create, read the node's own items, then restore each child list.
  TMetaNode* RestoreFromStream(TMetaNode* owner, int listIndex, TMetaStream& stream) const;
};
using TMetaNodeClass = const TMetaClass*;

// Boilerplate every concrete node class repeats: its class record, the
// class-level NodeKind, and typed creation and restoring.
#define QUZ_META_NODE(T, KIND)                                                        \
 public:                                                                              \
  static constexpr TMetaNodeKind kNodeKind = KIND;                                    \
  static const TMetaClass& Class();                                                   \
  const TMetaClass& ClassType() const override { return Class(); }                    \
  static T* RestoreFromStream(TMetaNode* owner, int listIndex, TMetaStream& stream) { \
    return static_cast<T*>(Class().RestoreFromStream(owner, listIndex, stream));      \
  }

// The base of every node: name, owner and child lists. A node owns the nodes
// of its child lists. A node created with an owner and a list position joins
// that list of its owner; destroying a node destroys its children (depth
// first, list by list, in list order) and takes it out of its owner's list.
class TMetaNode {
 public:
  static constexpr TMetaNodeKind kNodeKind = ntNode;
  static const TMetaClass& Class();
  virtual const TMetaClass& ClassType() const { return Class(); }

  explicit TMetaNode(TMetaNode* owner = nullptr, int listIndex = -1);
  virtual ~TMetaNode();
  TMetaNode(const TMetaNode&) = delete;
  TMetaNode& operator=(const TMetaNode&) = delete;

  // Stream form: ReadFromStream reads the node's own items (everything
  // before its child lists); WriteToStream writes them and then the lists.
  virtual void ReadFromStream(TMetaStream& stream) = 0;
  virtual void WriteToStream(TMetaStream& stream) const;

  // DDL text: the node's own statement, and that with the statements of the
  // children that belong with it.
  virtual void WriteOwnDDL(TMetaStream& stream) const;
  virtual void WriteDDL(TMetaStream& stream) const;
  // For each node of the list: CR CR before the first and separator before
  // each later one, then that node's WriteDDL.
  void WriteChildrenDDL(TMetaStream& stream, int listIndex, std::string_view separator) const;

  virtual std::string KindName() const;
  TMetaNodeKind NodeKind() const { return ClassType().NodeKind; }
  const char* ClassName() const { return ClassType().ClassName; }

  std::string Name;
  TMetaNode* Owner() const { return owner_; }

  int ChildListCount() const { return static_cast<int>(lists_.size()); }
  // The class a child list holds; raises "Index out of bound (%d)" for a
  // list the node does not have.
  TMetaNodeClass ChildClass(int listIndex) const;
  int ChildCount(int listIndex) const;
  // Raises EQuzError "Index out of bound (%d)" with index when it is outside
  // 0 .. count-1 (every index of an empty list).
  TMetaNode* Child(int listIndex, int index) const;
  // Destroys every node of the list (a loader section starts this way).
  void ClearChildren(int listIndex);

  // The root this node hangs under (itself for a root), or none.
  const TMetaDataBase* Root() const;

 protected:
  // Only constructors call this: appends an empty list bound to nodeClass.
  void AddChildList(TMetaNodeClass nodeClass);
  // The base part of WriteToStream: every child list as count and records.
  void WriteChildLists(TMetaStream& stream) const;
  // Run once the node and all its lists are restored: positions that point
  // into lists are checked here, where the lists are complete.
  virtual void CheckRestored() const {}

  template <typename T>
  T* TypedChild(int listIndex, int index) const {
    T* node = dynamic_cast<T*>(Child(listIndex, index));
    if (node == nullptr) throw EAssertionFailed(msg::kAssertionFailure);
    return node;
  }

 private:
  friend struct TMetaClass;
  struct TChildList {
    TMetaNodeClass NodeClass;
    std::vector<TMetaNode*> Items;
  };
  const TChildList& List(int listIndex) const;
  void Forget(TMetaNode* child);

  TMetaNode* owner_ = nullptr;
  std::vector<TChildList> lists_;
};

// The type name a field type renders as ("NUMERIC", "DOUBLE PRECISION", ...);
// empty for mftNone and for values this build's level does not know.
std::string MetaFieldTypeName(TMetaFieldType type);
// Number of field types every build knows, BOOLEAN included: Firebird's
// boolean reaches every level, so a tree (or stream) may hold one anywhere.
inline constexpr int kMetaFieldTypeCount = 17;

enum TTriggerTime : uint8_t { trBefore = 0, trAfter = 1 };
enum TTriggerEvent : uint8_t { trInsert = 0, trUpdate = 1, trDelete = 2 };
using TTriggerEvents = TMetaSet<TTriggerEvent>;
enum TReferentialAction : uint8_t {
  frRestrict = 0,
  frCascade = 1,
  frSetNull = 2,
  frSetDefault = 3
};

// The loading options the database component keeps and copies into each new
// root before loading it.
class TMetaDataOptions {
 public:
  TOIDDatabases Objects{OIDDomain,    OIDTable,     OIDView, OIDProcedure,
                        OIDGenerator, OIDException, OIDUDF,  OIDRole};
  TOIDTables Tables{OIDTableField, OIDPrimary, OIDForeign, OIDTableTrigger,
                    OIDUnique,     OIDIndex,   OIDCheck};
  TOIDViews Views{OIDViewFields, OIDViewTrigers};
  TOIDProcedures Procedures{OIDProcFieldIn, OIDProcFieldOut};
  TOIDUDFs UDFs{OIDUDFField};
  bool SysInfos = false;
};

// ---------------------------------------------------------------- fields

// One dimension of an array field: its lower and upper bound.
struct TMetaDimension {
  int32_t Lower = 1;
  int32_t Upper = 1;
  bool operator==(const TMetaDimension&) const = default;
};

// The type description shared by columns, domains, parameters and
// arguments. ReadFromQuery (the loader's field reader) joins this class.
class TMetaBaseField : public TMetaNode {
  QUZ_META_NODE(TMetaBaseField, ntBaseField)
 public:
  using TMetaNode::TMetaNode;
  std::string KindName() const override;
  void ReadFromStream(TMetaStream& stream) override;
  void WriteToStream(TMetaStream& stream) const override;
  // The type text.
  void WriteOwnDDL(TMetaStream& stream) const override;
  // The column's type name as metadata lists show it: no character set, no
  // blob details.
  std::string ShortTypeText() const;

  uint16_t Scale = 0;
  int16_t Length = 0;
  int16_t Precision = 0;
  TMetaFieldType FieldType = mftNone;
  std::string CharSet;
  int16_t SegmentLength = 0;
  int16_t SubType = 0;
  int16_t BytesPerCharacter = 0;
  // The bounds of an array field, first dimension first; empty for a field
  // that is no array. The stream does not hold them.
  std::vector<TMetaDimension> Dimensions;

 protected:
  // Characters of a character column: Length over BytesPerCharacter.
  int CharacterLength() const;
  std::string TypeText() const;
  void ReadFieldRecord(TMetaStream& stream);
  void WriteFieldRecord(TMetaStream& stream) const;
};

class TMetaUDFField : public TMetaBaseField {
  QUZ_META_NODE(TMetaUDFField, ntUDFField)
 public:
  using TMetaBaseField::TMetaBaseField;
  void ReadFromStream(TMetaStream& stream) override;
  void WriteToStream(TMetaStream& stream) const override;
  void WriteOwnDDL(TMetaStream& stream) const override;

  int16_t Position = 0;
  int16_t Mechanism = 0;
};

class TMetaField : public TMetaBaseField {
  QUZ_META_NODE(TMetaField, ntField)
 public:
  using TMetaBaseField::TMetaBaseField;
  // Name, a blank, then the own text.
  void WriteDDL(TMetaStream& stream) const override;
};

class TMetaProcInField : public TMetaField {
  QUZ_META_NODE(TMetaProcInField, ntProcInField)
 public:
  using TMetaField::TMetaField;
  std::string KindName() const override;
};

class TMetaProcOutField : public TMetaField {
  QUZ_META_NODE(TMetaProcOutField, ntProcOutField)
 public:
  using TMetaField::TMetaField;
  std::string KindName() const override;
};

class TMetaDomain;

class TMetaTableField : public TMetaField {
  QUZ_META_NODE(TMetaTableField, ntTableField)
 public:
  using TMetaField::TMetaField;
  void ReadFromStream(TMetaStream& stream) override;
  void WriteToStream(TMetaStream& stream) const override;
  // The type text or the domain's name, then default and NOT NULL.
  void WriteOwnDDL(TMetaStream& stream) const override;
  // The linked user domain; none when DomainIndex is negative.
  TMetaDomain* Domain() const;

  std::string DefaultValue;
  bool NotNull = false;
  int32_t DomainIndex = -1;
  // A computed column's expression as stored ("(A * 2)"); empty for a
  // stored column. The stream does not hold it.
  std::string ComputedSource;
};

class TMetaDomain : public TMetaTableField {
  QUZ_META_NODE(TMetaDomain, ntDomain)
 public:
  using TMetaTableField::TMetaTableField;
  std::string KindName() const override;
  void WriteOwnDDL(TMetaStream& stream) const override;
  void WriteDDL(TMetaStream& stream) const override;

  // The domain's check as stored ("CHECK (VALUE > 0)"); empty without one.
  // The stream does not hold it.
  std::string Check;
};

// ----------------------------------------------------------- constraints

class TMetaConstraint : public TMetaNode {
  QUZ_META_NODE(TMetaConstraint, ntConstraint)
 public:
  using TMetaNode::TMetaNode;
  std::string KindName() const override;
  void ReadFromStream(TMetaStream& stream) override;
  void WriteToStream(TMetaStream& stream) const override;

  // Positions in the owner table's column list, in key order.
  std::vector<int32_t> FieldIndexes;
  uint16_t FieldCount() const { return static_cast<uint16_t>(FieldIndexes.size()); }
  // The owner table's column at FieldIndexes[i]; an index outside the key
  // fails an assertion ("<i> <class name>").
  TMetaTableField* Field(int i) const;
  TMetaTable* OwnerTable() const;

 protected:
  void ReadConstraintRecord(TMetaStream& stream);
  void WriteConstraintRecord(TMetaStream& stream) const;
  // "name, name, ..." of the key's columns.
  std::string FieldNames() const;
};

class TMetaForeign : public TMetaConstraint {
  QUZ_META_NODE(TMetaForeign, ntForeign)
 public:
  using TMetaConstraint::TMetaConstraint;
  std::string KindName() const override;
  void ReadFromStream(TMetaStream& stream) override;
  void WriteToStream(TMetaStream& stream) const override;
  void WriteOwnDDL(TMetaStream& stream) const override;

  int32_t ForTableIndex = -1;  // in the root's table list; -1 none
  std::vector<int32_t> ForFieldIndexes;
  TReferentialAction DeleteRule = frRestrict;
  TReferentialAction UpdateRule = frRestrict;

  TMetaTable* ForTable() const;
  uint16_t ForFieldCount() const { return static_cast<uint16_t>(ForFieldIndexes.size()); }
  // An index outside the referenced columns fails "Assertion failure".
  TMetaTableField* ForField(int i) const;
};

class TMetaIndex : public TMetaConstraint {
  QUZ_META_NODE(TMetaIndex, ntIndex)
 public:
  using TMetaConstraint::TMetaConstraint;
  std::string KindName() const override;
  void ReadFromStream(TMetaStream& stream) override;
  void WriteToStream(TMetaStream& stream) const override;
  void WriteOwnDDL(TMetaStream& stream) const override;

  bool Unique = false;
  bool Active = false;
  bool Ascending = false;
  // The expression of an index on an expression, as stored
  // ("(UPPER(NAME))"); empty for an index on columns. The stream does not
  // hold it: a restored index on an expression has neither expression nor
  // columns, and its DDL is a comment saying it is left out.
  std::string Expression;
};

class TMetaPrimary : public TMetaConstraint {
  QUZ_META_NODE(TMetaPrimary, ntPrimary)
 public:
  using TMetaConstraint::TMetaConstraint;
  std::string KindName() const override;
  void WriteOwnDDL(TMetaStream& stream) const override;
};

class TMetaUnique : public TMetaConstraint {
  QUZ_META_NODE(TMetaUnique, ntUnique)
 public:
  using TMetaConstraint::TMetaConstraint;
  std::string KindName() const override;
  // No own statement: the whole text comes from WriteDDL.
  void WriteDDL(TMetaStream& stream) const override;
};

// ------------------------------------------------------- other objects

class TMetaException : public TMetaNode {
  QUZ_META_NODE(TMetaException, ntException)
 public:
  using TMetaNode::TMetaNode;
  std::string KindName() const override;
  void ReadFromStream(TMetaStream& stream) override;
  void WriteToStream(TMetaStream& stream) const override;
  void WriteOwnDDL(TMetaStream& stream) const override;

  std::string Message;
  int32_t Number = 0;
};

class TMetaGenerator : public TMetaNode {
  QUZ_META_NODE(TMetaGenerator, ntGenerator)
 public:
  using TMetaNode::TMetaNode;
  std::string KindName() const override;
  void ReadFromStream(TMetaStream& stream) override;
  void WriteToStream(TMetaStream& stream) const override;
  void WriteOwnDDL(TMetaStream& stream) const override;

  // The whole 64-bit value; the stream holds 32 bits and refuses to write
  // a value beyond them (EQuzMetaStreamError) rather than cut it.
  int64_t Value = 0;
};

class TMetaCheck : public TMetaNode {
  QUZ_META_NODE(TMetaCheck, ntCheck)
 public:
  using TMetaNode::TMetaNode;
  std::string KindName() const override;
  void ReadFromStream(TMetaStream& stream) override;
  void WriteToStream(TMetaStream& stream) const override;
  void WriteOwnDDL(TMetaStream& stream) const override;

  std::string Constraint;  // begins with the keyword CHECK
};

class TMetaTrigger : public TMetaNode {
  QUZ_META_NODE(TMetaTrigger, ntTrigger)
 public:
  using TMetaNode::TMetaNode;
  std::string KindName() const override;
  void ReadFromStream(TMetaStream& stream) override;
  void WriteToStream(TMetaStream& stream) const override;
  void WriteOwnDDL(TMetaStream& stream) const override;

  TTriggerTime Prefix = trBefore;
  TTriggerEvents Suffix;
  int16_t Position = 0;
  bool Active = false;
  std::string Source;
};

class TMetaUDF : public TMetaNode {
  QUZ_META_NODE(TMetaUDF, ntUDF)
 public:
  explicit TMetaUDF(TMetaNode* owner = nullptr, int listIndex = -1);
  std::string KindName() const override;
  void ReadFromStream(TMetaStream& stream) override;
  void WriteToStream(TMetaStream& stream) const override;
  void WriteOwnDDL(TMetaStream& stream) const override;

  int FieldCount() const { return ChildCount(OIDUDFField); }
  TMetaUDFField* Field(int i) const { return TypedChild<TMetaUDFField>(OIDUDFField, i); }

  std::string Module;
  std::string Entry;
  int16_t ReturnArgument = 0;
};

class TMetaView : public TMetaNode {
  QUZ_META_NODE(TMetaView, ntView)
 public:
  explicit TMetaView(TMetaNode* owner = nullptr, int listIndex = -1);
  std::string KindName() const override;
  void ReadFromStream(TMetaStream& stream) override;
  void WriteToStream(TMetaStream& stream) const override;
  void WriteOwnDDL(TMetaStream& stream) const override;
  void WriteDDL(TMetaStream& stream) const override;

  int FieldCount() const { return ChildCount(OIDViewFields); }
  TMetaField* Field(int i) const { return TypedChild<TMetaField>(OIDViewFields, i); }

  std::string Source;
};

class TMetaProcedure : public TMetaNode {
  QUZ_META_NODE(TMetaProcedure, ntProcedure)
 public:
  explicit TMetaProcedure(TMetaNode* owner = nullptr, int listIndex = -1);
  std::string KindName() const override;
  void ReadFromStream(TMetaStream& stream) override;
  void WriteToStream(TMetaStream& stream) const override;
  void WriteOwnDDL(TMetaStream& stream) const override;
  // "<verb> PROCEDURE name", the parameter lists.
  void WriteHeaderDDL(TMetaStream& stream, std::string_view verb) const;
  // An empty shell, so that other objects can refer to the procedure.
  void WriteStubDDL(TMetaStream& stream) const;
  void WriteAlterDDL(TMetaStream& stream) const;

  int InputFieldCount() const { return ChildCount(OIDProcFieldIn); }
  TMetaProcInField* InputField(int i) const {
    return TypedChild<TMetaProcInField>(OIDProcFieldIn, i);
  }
  int OutputFieldCount() const { return ChildCount(OIDProcFieldOut); }
  TMetaProcOutField* OutputField(int i) const {
    return TypedChild<TMetaProcOutField>(OIDProcFieldOut, i);
  }

  std::string Source;  // as stored, not trimmed
};

class TMetaRole : public TMetaNode {
  QUZ_META_NODE(TMetaRole, ntRole)
 public:
  using TMetaNode::TMetaNode;
  std::string KindName() const override;
  void ReadFromStream(TMetaStream& stream) override;
  void WriteToStream(TMetaStream& stream) const override;
  void WriteOwnDDL(TMetaStream& stream) const override;

  std::string OwnerName;  // as stored, not trimmed
};

class TMetaTable : public TMetaNode {
  QUZ_META_NODE(TMetaTable, ntTable)
 public:
  explicit TMetaTable(TMetaNode* owner = nullptr, int listIndex = -1);
  std::string KindName() const override;
  void ReadFromStream(TMetaStream& stream) override;
  void WriteToStream(TMetaStream& stream) const override;
  void WriteOwnDDL(TMetaStream& stream) const override;
  void WriteDDL(TMetaStream& stream) const override;

  int FieldCount() const { return ChildCount(OIDTableField); }
  TMetaTableField* Field(int i) const { return TypedChild<TMetaTableField>(OIDTableField, i); }
  int PrimaryCount() const { return ChildCount(OIDPrimary); }
  TMetaPrimary* Primary(int i) const { return TypedChild<TMetaPrimary>(OIDPrimary, i); }
  int ForeignCount() const { return ChildCount(OIDForeign); }
  TMetaForeign* Foreign(int i) const { return TypedChild<TMetaForeign>(OIDForeign, i); }
  int UniqueCount() const { return ChildCount(OIDUnique); }
  TMetaUnique* Unique(int i) const { return TypedChild<TMetaUnique>(OIDUnique, i); }
  int IndexCount() const { return ChildCount(OIDIndex); }
  TMetaIndex* Index(int i) const { return TypedChild<TMetaIndex>(OIDIndex, i); }

  // Position of the first column so named; EQuzError "Field %s not found".
  int FieldPosition(std::string_view name) const;

 protected:
  void CheckRestored() const override;
};

class TMetaDataBase : public TMetaNode {
  QUZ_META_NODE(TMetaDataBase, ntDatabase)
 public:
  explicit TMetaDataBase(TMetaNode* owner = nullptr, int listIndex = -1);
  std::string KindName() const override;
  void ReadFromStream(TMetaStream& stream) override;
  void WriteToStream(TMetaStream& stream) const override;
  // The whole-database script.
  void WriteDDL(TMetaStream& stream) const override;

  // Copies the six loading options.
  void AssignOptions(const TMetaDataOptions& options);

  int DomainCount() const { return ChildCount(OIDDomain); }
  TMetaDomain* Domain(int i) const { return TypedChild<TMetaDomain>(OIDDomain, i); }
  int TableCount() const { return ChildCount(OIDTable); }
  TMetaTable* Table(int i) const { return TypedChild<TMetaTable>(OIDTable, i); }
  int ViewCount() const { return ChildCount(OIDView); }
  TMetaView* View(int i) const { return TypedChild<TMetaView>(OIDView, i); }
  int ProcedureCount() const { return ChildCount(OIDProcedure); }
  TMetaProcedure* Procedure(int i) const { return TypedChild<TMetaProcedure>(OIDProcedure, i); }

  // Exact, case-sensitive name lookups; the first match wins. Not found:
  // the root Exception class with the lookup's message.
  TMetaTable* FindTable(std::string_view name) const;
  int TablePosition(std::string_view name) const;
  int DomainPosition(std::string_view name) const;
  TMetaProcedure* FindProcedure(std::string_view name) const;

  TOIDDatabases Objects;
  TOIDTables Tables;
  TOIDViews Views;
  TOIDProcedures Procedures;
  TOIDUDFs UDFs;
  bool SysInfos = false;

 protected:
  void CheckRestored() const override;
};

}  // namespace quz
#undef QUZ_META_NODE
