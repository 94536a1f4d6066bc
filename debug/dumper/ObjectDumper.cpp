#include "debug/dumper/ObjectDumper.h"

#include <exception>
#include <vector>

#include "engine/types/MemberDescriptions.h"

namespace vemlo {

using engine::BoxedValue;
using engine::TypeKind;
using engine::ValueKind;

namespace {

void AppendVarDump(std::string& out, const BoxedValue& obj, int counter);
void AppendFields(std::string& out, const BoxedValue& obj, int& count);
void AppendProperties(std::string& out, const BoxedValue& obj, int& count);

bool IsNumberOrEnum(ValueKind kind) {
  return (kind >= ValueKind::Bool && kind <= ValueKind::Double) || kind == ValueKind::Enumeration;
}

// "(" type ")" name ":" — the head of most entries.
void AppendHead(std::string& out, const std::string& type, const std::string& name) {
  out += '(';
  out += type;
  out += ')';
  out += name;
  out += ':';
}

// "(class:" type ")" name ":{" dump or "null" "}"
void AppendNested(std::string& out, const std::string& type, const std::string& name, const BoxedValue& value, int count) {
  out += "(class:";
  out += type;
  out += ')';
  out += name;
  out += ":{";
  if (value.IsNone()) out += "null";
  else AppendVarDump(out, value, count);
  out += '}';
}

// "(" type ")" name ":..." — members whose type is a contract: its value is not followed.
void AppendContract(std::string& out, const std::string& type, const std::string& name) {
  AppendHead(out, type, name);
  out += "...";
}

// "(" type "):" value — a number, an enumeration value or a text.
void AppendSimple(std::string& out, const std::string& type, const BoxedValue& value) {
  out += '(';
  out += type;
  out += "):";
  value.AppendText(out);
}

bool IsSimple(ValueKind kind) { return IsNumberOrEnum(kind) || kind == ValueKind::Text; }

void AppendVarDump(std::string& out, const BoxedValue& obj, int counter) {
  if (counter < 0) {
    out += "...";
    return;
  }
  const ValueKind kind = obj.Kind();
  if (kind == ValueKind::None) {
    out += "null";
  } else if (IsSimple(kind)) {
    AppendSimple(out, obj.ValueType().ShortName(), obj);
  } else if (kind == ValueKind::Sequence) {
    const auto& sequence = obj.Items();
    out += '(';
    out += sequence.type.ShortName();
    out += ")[]:{";
    // Items mostly share one type: its name is looked up once per run of them.
    engine::Type named;
    std::string name;
    for (const auto& item : sequence.items) {
      if (counter - 1 < 0 || !IsSimple(item.Kind())) {
        AppendVarDump(out, item, counter - 1);
        continue;
      }
      const engine::Type type = item.ValueType();
      if (type != named) {
        named = type;
        name = type.ShortName();
      }
      AppendSimple(out, name, item);
    }
    out += '}';
  } else {
    int fields = counter;
    int properties = counter;
    AppendFields(out, obj, fields);
    out += ',';
    AppendProperties(out, obj, properties);
  }
}

void AppendFields(std::string& out, const BoxedValue& obj, int& count) {
  if (count <= 0) {
    out += "...";
    return;
  }
  --count;
  const auto described = obj.Described();
  const auto fields = described.type.Fields(engine::kInstanceMembers);
  const std::size_t start = out.size();
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const auto& field = fields[i];
    const auto& info = field.Info();
    const engine::Type declared = info.DeclaredType();
    const std::string type = declared.ShortName();
    const TypeKind kind = declared.Kind();
    if (info.IsObsolete()) {
      AppendHead(out, type, info.Name());
      out += "(obsolete)";
    } else if (info.IsSecret()) {
      // Keys, tokens and passwords stay out of logs.
      AppendHead(out, type, info.Name());
      out += "(hidden)";
    } else if (kind == TypeKind::Interface) {
      AppendContract(out, type, info.Name());
    } else {
      BoxedValue value;
      try {
        value = field.ReadFrom(described.address);
      } catch (const std::exception&) {
        AppendHead(out, type, info.Name());
        out += "(error)";
        if (i + 1 < fields.size()) out += ',';
        continue;
      }
      if (kind == TypeKind::Primitive || kind == TypeKind::Enumeration || kind == TypeKind::Text ||
          kind == TypeKind::TextBuilder) {
        AppendHead(out, type, info.Name());
        value.AppendText(out);  // a number's or a text's own text; "null" for none
      } else {
        AppendNested(out, type, info.Name(), value, count);
      }
    }
    if (i + 1 < fields.size()) out += ',';
  }
  if (out.size() == start) out += "{no field}";
}

void AppendProperties(std::string& out, const BoxedValue& obj, int& count) {
  if (count <= 0) {
    out += "...";
    return;
  }
  --count;
  const auto described = obj.Described();
  const auto properties = described.type.Properties(engine::kInstanceMembers);
  const std::size_t start = out.size();
  for (std::size_t i = 0; i < properties.size(); ++i) {
    const auto& property = properties[i];
    const auto& info = property.Info();
    const engine::Type declared = info.DeclaredType();
    const TypeKind kind = declared.Kind();
    const bool indexed = info.IsIndexed();
    const bool scalar = kind == TypeKind::Primitive || kind == TypeKind::Enumeration;
    if (!info.IsReadable()) {
      // writes no entry, but is still followed by its comma
    } else if (info.IsObsolete()) {
      AppendHead(out, declared.ShortName(), info.Name());
      out += "(obsolete)";
    } else if (info.IsSecret()) {
      AppendHead(out, declared.ShortName(), info.Name());
      out += "(hidden)";
    } else if (indexed && (scalar || kind == TypeKind::Class || kind == TypeKind::Struct || kind == TypeKind::Sequence)) {
      out += '(';
      out += declared.ShortName();
      out += ")[]:...";
    } else if (kind == TypeKind::Interface) {
      AppendContract(out, declared.ShortName(), info.Name());
    } else {
      BoxedValue value;
      try {
        value = property.ReadFrom(described.address);
      } catch (const std::exception&) {
        // A throwing getter spoils only its own entry.
        AppendHead(out, declared.ShortName(), info.Name());
        out += "(error)";
        if (i + 1 < properties.size()) out += ',';
        continue;
      }
      if (kind == TypeKind::UntypedSequence) {
        out += "(array)";
        out += info.Name();
        out += ":{";
        if (value.IsNone()) out += "null";
        else AppendVarDump(out, value, count);
        out += '}';
      } else if (scalar || kind == TypeKind::Text || kind == TypeKind::TextBuilder) {
        AppendHead(out, declared.ShortName(), info.Name());
        value.AppendText(out);
      } else {
        AppendNested(out, declared.ShortName(), info.Name(), value, count);
      }
    }
    if (i + 1 < properties.size()) out += ',';
  }
  if (out.size() == start) out += "{no property}";
}

}  // namespace

std::string ObjectDumper::VarDump(const BoxedValue& obj, int counter) {
  std::string out;
  AppendVarDump(out, obj, counter);
  return out;
}

std::string ObjectDumper::ToStringFields(const BoxedValue& obj, int& count) {
  std::string out;
  AppendFields(out, obj, count);
  return out;
}

std::string ObjectDumper::ToStringProperties(const BoxedValue& obj, int& count) {
  std::string out;
  AppendProperties(out, obj, count);
  return out;
}

}  // namespace vemlo
