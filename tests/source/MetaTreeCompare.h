// Node-by-node comparison of two metadata trees for the round-trip suites:
// class, name, every attribute and every child list, reporting the path of
// the first difference. Differences a round trip is known to make are
// accepted only where the caller names them one by one (TMetaTreeAllowance);
// nothing is ignored by default.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "XoQuzMetaData.h"

namespace quz::testing {

// The differences a comparison may accept, each for one attribute of one
// kind of node and only in the shape described.
enum class TMetaTreeAllowance {
  // The root's Name: the database it was loaded from.
  DatabaseName,
  // A unique constraint or a check whose copy carries a server-made name
  // (INTEG_...): the whole-database script never writes their names.
  UnwrittenConstraintName,
  // A primary or foreign key named by the server (INTEG_...) in both trees,
  // with another number: the script leaves such names out, so the server
  // makes up a new one.
  ServerConstraintNumber,
  // How an exact number was declared, which the DDL does not write: a
  // scaled number comes back as a NUMERIC (sub-type 1) whether it was a
  // DECIMAL (2) or a computed column's value (0), and a field the
  // loader reads as a plain integer type (SMALLINT, INTEGER, INT64; a
  // DECIMAL(5) is an INTEGER of precision 5, sub-type 2) is written by the
  // type's name alone, so its precision and sub-type come back 0.
  UnwrittenNumericDeclaration,
  // An exception's Number: the server numbers exceptions in the order they
  // are made, and the script makes them in name order.
  ServerExceptionNumber,
  // The root's six loading options: the stream stores none, so the copy
  // has the defaults (and nothing else is accepted there).
  UnstoredOptions,
  // A field type group the stream stores nothing of: the copy holds the
  // reset values (0 or empty) for the numeric group of a non-NUMERIC field,
  // the character group of a non-character field (BytesPerCharacter 0) and
  // the blob group of a non-blob field.
  UnstoredFieldGroups,
  // A constraint without columns: the stream keeps only its count, so the
  // copy has an empty name.
  ColumnlessConstraintName,
  // What the stream does not hold at all: an index's expression, a field's
  // array bounds, a computed column's expression and a domain's check; the
  // copy has them empty.
  UnstoredAttributes,
};

struct TMetaTreeDifference {
  std::string Path;  // "Database/Table ORDERS (1:4)/Foreign FK_X (2:0)"
  std::string What;  // "UpdateRule: 1 <> 0"
  std::string Text() const { return Path + ": " + What; }
};

class TMetaTreeComparer {
 public:
  TMetaTreeComparer& Allow(TMetaTreeAllowance allowance) {
    allowed_.insert(allowance);
    return *this;
  }

  // The first difference in a depth-first walk (own attributes, then the
  // child lists in order), or none when the trees are equal up to the
  // allowances.
  std::optional<TMetaTreeDifference> Compare(const TMetaNode& left, const TMetaNode& right) {
    difference_.reset();
    Node(left, right, left.KindName());
    return difference_;
  }

  // The number of child lists of a node kind.
  static int ListCount(TMetaNodeKind kind) {
    switch (kind) {
      case ntDatabase:
        return 8;
      case ntTable:
        return 7;
      case ntView:
      case ntProcedure:
        return 2;
      case ntUDF:
        return 1;
      default:
        return 0;
    }
  }

  static bool IsServerName(std::string_view name) { return name.substr(0, 6) == "INTEG_"; }

 private:
  bool Allowed(TMetaTreeAllowance a) const { return allowed_.count(a) != 0; }

  template <typename T>
  static std::string Show(const T& value) {
    std::ostringstream out;
    if constexpr (std::is_same_v<T, std::string>) {
      out << '"' << value << '"';
    } else if constexpr (std::is_same_v<T, std::vector<int32_t>>) {
      out << '[';
      for (size_t i = 0; i < value.size(); ++i) out << (i ? "," : "") << value[i];
      out << ']';
    } else if constexpr (std::is_enum_v<T>) {
      out << static_cast<int64_t>(value);
    } else if constexpr (std::is_same_v<T, bool>) {
      out << (value ? "true" : "false");
    } else {
      out << static_cast<int64_t>(value);
    }
    return out.str();
  }

  // Records the first difference; true while none is recorded.
  template <typename T>
  bool Same(const std::string& path, const char* what, const T& left, const T& right) {
    if (difference_) return false;
    if (left == right) return true;
    difference_ =
        TMetaTreeDifference{path, std::string(what) + ": " + Show(left) + " <> " + Show(right)};
    return false;
  }

  // An attribute the stream resets: the copy must hold exactly the reset
  // value when the allowance is given, else the values must be equal.
  static bool IsInteger(TMetaFieldType type) {
    return type == mftSmallint || type == mftInteger || type == mftInt64;
  }

  // Precision and the blob group's SubType, which the exact numbers borrow
  // for their NUMERIC/DECIMAL declaration.
  bool IntegerDeclarationAllowed(const TMetaBaseField& l, int16_t right) const {
    return IsInteger(l.FieldType) && right == 0 &&
           Allowed(TMetaTreeAllowance::UnwrittenNumericDeclaration);
  }
  bool DecimalAllowed(const TMetaBaseField& l, const TMetaBaseField& r) const {
    return l.FieldType == mftNumeric && r.SubType == 1 &&
           Allowed(TMetaTreeAllowance::UnwrittenNumericDeclaration);
  }

  template <typename T>
  bool SameOrReset(const std::string& path, const char* what, const T& left, const T& right,
                   bool unstored) {
    if (unstored && Allowed(TMetaTreeAllowance::UnstoredFieldGroups) && right == T{}) return true;
    return Same(path, what, left, right);
  }

  bool Name(const std::string& path, const TMetaNode& left, const TMetaNode& right) {
    if (left.Name == right.Name) return true;
    const TMetaNodeKind kind = left.NodeKind();
    if (kind == ntDatabase && left.Owner() == nullptr && Allowed(TMetaTreeAllowance::DatabaseName))
      return true;
    if ((kind == ntUnique || kind == ntCheck) && IsServerName(right.Name) &&
        Allowed(TMetaTreeAllowance::UnwrittenConstraintName))
      return true;
    if ((kind == ntPrimary || kind == ntForeign) && IsServerName(left.Name) &&
        IsServerName(right.Name) && Allowed(TMetaTreeAllowance::ServerConstraintNumber))
      return true;
    if (const auto* key = dynamic_cast<const TMetaConstraint*>(&left);
        key != nullptr && key->FieldIndexes.empty() && right.Name.empty() &&
        Allowed(TMetaTreeAllowance::ColumnlessConstraintName))
      return true;
    return Same(path, "Name", left.Name, right.Name);
  }

  void Field(const std::string& p, const TMetaBaseField& l, const TMetaBaseField& r) {
    const bool numeric = l.FieldType == mftNumeric;
    const bool character =
        l.FieldType == mftChar || l.FieldType == mftVarchar || l.FieldType == mftCstring;
    const bool blob = l.FieldType == mftBlob;
    Same(p, "FieldType", l.FieldType, r.FieldType) &&
        SameOrReset(p, "Scale", l.Scale, r.Scale, !numeric) &&
        (IntegerDeclarationAllowed(l, r.Precision) ||
         SameOrReset(p, "Precision", l.Precision, r.Precision, !numeric)) &&
        SameOrReset(p, "Length", l.Length, r.Length, !character) &&
        SameOrReset(p, "CharSet", l.CharSet, r.CharSet, !character) &&
        SameOrReset(p, "BytesPerCharacter", l.BytesPerCharacter, r.BytesPerCharacter, !character) &&
        SameOrReset(p, "SegmentLength", l.SegmentLength, r.SegmentLength, !blob) &&
        (IntegerDeclarationAllowed(l, r.SubType) || DecimalAllowed(l, r) ||
         SameOrReset(p, "SubType", l.SubType, r.SubType, !blob)) &&
        (Unstored(r.Dimensions.empty()) ||
         Same(p, "Dimensions", Bounds(l.Dimensions), Bounds(r.Dimensions)));
  }

  // A copy's attribute that the stream does not hold, left empty.
  bool Unstored(bool copy_empty) const {
    return copy_empty && Allowed(TMetaTreeAllowance::UnstoredAttributes);
  }
  static std::string Bounds(const std::vector<TMetaDimension>& dimensions) {
    std::string text;
    for (const TMetaDimension& d : dimensions)
      text += "[" + std::to_string(d.Lower) + ":" + std::to_string(d.Upper) + "]";
    return text;
  }

  void Attributes(const std::string& p, const TMetaNode& left, const TMetaNode& right) {
    if (const auto* l = dynamic_cast<const TMetaDataBase*>(&left)) {
      const auto& given = dynamic_cast<const TMetaDataBase&>(right);
      const TMetaDataBase defaults;
      const bool reset = Allowed(TMetaTreeAllowance::UnstoredOptions);
      if (reset) {
        Same(p, "Objects (reset)", defaults.Objects.Bits(), given.Objects.Bits()) &&
            Same(p, "Tables (reset)", defaults.Tables.Bits(), given.Tables.Bits()) &&
            Same(p, "Views (reset)", defaults.Views.Bits(), given.Views.Bits()) &&
            Same(p, "Procedures (reset)", defaults.Procedures.Bits(), given.Procedures.Bits()) &&
            Same(p, "UDFs (reset)", defaults.UDFs.Bits(), given.UDFs.Bits()) &&
            Same(p, "SysInfos (reset)", defaults.SysInfos, given.SysInfos);
      }
      const TMetaDataBase& r = reset ? *l : given;
      Same(p, "Objects", l->Objects.Bits(), r.Objects.Bits()) &&
          Same(p, "Tables", l->Tables.Bits(), r.Tables.Bits()) &&
          Same(p, "Views", l->Views.Bits(), r.Views.Bits()) &&
          Same(p, "Procedures", l->Procedures.Bits(), r.Procedures.Bits()) &&
          Same(p, "UDFs", l->UDFs.Bits(), r.UDFs.Bits()) &&
          Same(p, "SysInfos", l->SysInfos, r.SysInfos);
    }
    if (const auto* l = dynamic_cast<const TMetaBaseField*>(&left))
      Field(p, *l, dynamic_cast<const TMetaBaseField&>(right));
    if (const auto* l = dynamic_cast<const TMetaUDFField*>(&left)) {
      const auto& r = dynamic_cast<const TMetaUDFField&>(right);
      Same(p, "Position", l->Position, r.Position) &&
          Same(p, "Mechanism", l->Mechanism, r.Mechanism);
    }
    if (const auto* l = dynamic_cast<const TMetaTableField*>(&left)) {
      const auto& r = dynamic_cast<const TMetaTableField&>(right);
      Same(p, "DefaultValue", l->DefaultValue, r.DefaultValue) &&
          Same(p, "NotNull", l->NotNull, r.NotNull) &&
          Same(p, "DomainIndex", l->DomainIndex, r.DomainIndex) &&
          (Unstored(r.ComputedSource.empty()) ||
           Same(p, "ComputedSource", l->ComputedSource, r.ComputedSource));
    }
    if (const auto* l = dynamic_cast<const TMetaDomain*>(&left)) {
      const auto& r = dynamic_cast<const TMetaDomain&>(right);
      Unstored(r.Check.empty()) || Same(p, "Check", l->Check, r.Check);
    }
    if (const auto* l = dynamic_cast<const TMetaConstraint*>(&left))
      Same(p, "FieldIndexes", l->FieldIndexes,
           dynamic_cast<const TMetaConstraint&>(right).FieldIndexes);
    if (const auto* l = dynamic_cast<const TMetaForeign*>(&left)) {
      const auto& r = dynamic_cast<const TMetaForeign&>(right);
      Same(p, "ForTableIndex", l->ForTableIndex, r.ForTableIndex) &&
          Same(p, "ForFieldIndexes", l->ForFieldIndexes, r.ForFieldIndexes) &&
          Same(p, "DeleteRule", l->DeleteRule, r.DeleteRule) &&
          Same(p, "UpdateRule", l->UpdateRule, r.UpdateRule);
    }
    if (const auto* l = dynamic_cast<const TMetaIndex*>(&left)) {
      const auto& r = dynamic_cast<const TMetaIndex&>(right);
      Same(p, "Unique", l->Unique, r.Unique) && Same(p, "Active", l->Active, r.Active) &&
          Same(p, "Ascending", l->Ascending, r.Ascending) &&
          (Unstored(r.Expression.empty()) || Same(p, "Expression", l->Expression, r.Expression));
    }
    if (const auto* l = dynamic_cast<const TMetaCheck*>(&left))
      Same(p, "Constraint", l->Constraint, dynamic_cast<const TMetaCheck&>(right).Constraint);
    if (const auto* l = dynamic_cast<const TMetaTrigger*>(&left)) {
      const auto& r = dynamic_cast<const TMetaTrigger&>(right);
      Same(p, "Prefix", l->Prefix, r.Prefix) &&
          Same(p, "Suffix", l->Suffix.Bits(), r.Suffix.Bits()) &&
          Same(p, "Position", l->Position, r.Position) && Same(p, "Active", l->Active, r.Active) &&
          Same(p, "Source", l->Source, r.Source);
    }
    if (const auto* l = dynamic_cast<const TMetaView*>(&left))
      Same(p, "Source", l->Source, dynamic_cast<const TMetaView&>(right).Source);
    if (const auto* l = dynamic_cast<const TMetaProcedure*>(&left))
      Same(p, "Source", l->Source, dynamic_cast<const TMetaProcedure&>(right).Source);
    if (const auto* l = dynamic_cast<const TMetaException*>(&left)) {
      const auto& r = dynamic_cast<const TMetaException&>(right);
      Same(p, "Message", l->Message, r.Message) &&
          (Allowed(TMetaTreeAllowance::ServerExceptionNumber) ||
           Same(p, "Number", l->Number, r.Number));
    }
    if (const auto* l = dynamic_cast<const TMetaGenerator*>(&left))
      Same(p, "Value", l->Value, dynamic_cast<const TMetaGenerator&>(right).Value);
    if (const auto* l = dynamic_cast<const TMetaUDF*>(&left)) {
      const auto& r = dynamic_cast<const TMetaUDF&>(right);
      Same(p, "Module", l->Module, r.Module) && Same(p, "Entry", l->Entry, r.Entry) &&
          Same(p, "ReturnArgument", l->ReturnArgument, r.ReturnArgument);
    }
    if (const auto* l = dynamic_cast<const TMetaRole*>(&left))
      Same(p, "OwnerName", l->OwnerName, dynamic_cast<const TMetaRole&>(right).OwnerName);
  }

  // Where two lists of different lengths part: the first position whose
  // names differ, with the names on each side.
  static std::string FirstUnmatched(const TMetaNode& left, const TMetaNode& right, int list) {
    const int l = left.ChildCount(list);
    const int r = right.ChildCount(list);
    int i = 0;
    while (i < l && i < r && left.Child(list, i)->Name == right.Child(list, i)->Name) ++i;
    auto name = [list, i](const TMetaNode& node, int count) {
      return i < count ? Show(node.Child(list, i)->Name) : std::string("none");
    };
    return " (at " + std::to_string(i) + ": " + name(left, l) + " <> " + name(right, r) + ")";
  }

  void Node(const TMetaNode& left, const TMetaNode& right, const std::string& path) {
    if (!Same(path, "NodeKind", left.NodeKind(), right.NodeKind())) return;
    if (!Name(path, left, right)) return;
    Attributes(path, left, right);
    for (int list = 0, lists = ListCount(left.NodeKind()); list < lists && !difference_; ++list) {
      const int count = left.ChildCount(list);
      if (count != right.ChildCount(list)) {
        difference_ = TMetaTreeDifference{
            path, "count of list " + std::to_string(list) + ": " + std::to_string(count) + " <> " +
                      std::to_string(right.ChildCount(list)) + FirstUnmatched(left, right, list)};
        return;
      }
      for (int i = 0; i < count && !difference_; ++i) {
        const TMetaNode& l = *left.Child(list, i);
        Node(l, *right.Child(list, i),
             path + "/" + l.KindName() + " " + l.Name + " (" + std::to_string(list) + ":" +
                 std::to_string(i) + ")");
      }
    }
  }

  std::set<TMetaTreeAllowance> allowed_;
  std::optional<TMetaTreeDifference> difference_;
};

}  // namespace quz::testing
