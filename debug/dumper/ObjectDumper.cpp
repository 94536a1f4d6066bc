#include "debug/dumper/ObjectDumper.h"

#include <algorithm>
#include <exception>
#include <string_view>
#include <vector>

#include "engine/types/MemberDescriptions.h"

namespace vemlo {

using engine::BoxedValue;
using engine::TypeKind;
using engine::ValueKind;

namespace {

bool IsNumberOrEnum(ValueKind kind) {
  return (kind >= ValueKind::Bool && kind <= ValueKind::Double) || kind == ValueKind::Enumeration;
}
bool IsSimple(ValueKind kind) { return IsNumberOrEnum(kind) || kind == ValueKind::Text; }

// One dump under way: its text, the objects on the path from the dumped one down to where it is,
// and whether the text has reached its bound (then nothing more is walked or written).
class Dump {
 public:
  explicit Dump(std::string& out) : out_(out) {}

  // The text as a dump returns it: cut at a character boundary within the bound, "..." after it.
  void Finish() {
    if (!full_) return;
    std::size_t cut = ObjectDumper::kMaxTextBytes;
    while (cut > 0 && (static_cast<unsigned char>(out_[cut]) & 0xC0u) == 0x80u) --cut;
    out_.resize(cut);
    out_ += "...";
  }

  void VarDump(const BoxedValue& obj, int counter);
  void Fields(const BoxedValue& obj, int& count);
  void Properties(const BoxedValue& obj, int& count);

 private:
  void Append(std::string_view text) {
    if (full_) return;
    // Only what fits is copied, so one huge text costs no more than the bound.
    const std::size_t room = ObjectDumper::kMaxTextBytes + 1 - std::min(out_.size(), ObjectDumper::kMaxTextBytes + 1);
    out_.append(text.substr(0, room));
    full_ = out_.size() > ObjectDumper::kMaxTextBytes;
  }
  void Append(char c) { Append(std::string_view(&c, 1)); }
  // A value's own text: a text or a builder's text as it is, anything else as BoxedValue writes it.
  void AppendText(const BoxedValue& value) {
    if (value.Kind() == ValueKind::Text) return Append(value.Get<std::string>());
    if (value.Kind() == ValueKind::TextBuilder) return Append(value.Builder()->Text());
    std::string text;
    value.AppendText(text);
    Append(text);
  }
  // "(" type ")" name ":" — the head of most entries.
  void Head(const std::string& type, const std::string& name) {
    Append('(');
    Append(type);
    Append(')');
    Append(name);
    Append(':');
  }
  // "(class:" type ")" name ":{" dump or "null" "}"
  void Nested(const std::string& type, const std::string& name, const BoxedValue& value, int count) {
    Append("(class:");
    Append(type);
    Append(')');
    Append(name);
    Append(":{");
    if (value.IsNone()) Append("null");
    else VarDump(value, count);
    Append('}');
  }
  // "(" type ")" name ":..." — members whose type is a contract: its value is not followed.
  void Contract(const std::string& type, const std::string& name) {
    Head(type, name);
    Append("...");
  }
  // "(" type "):" value — a number, an enumeration value or a text.
  void Simple(const std::string& type, const BoxedValue& value) {
    Append('(');
    Append(type);
    Append("):");
    AppendText(value);
  }

  struct OnPath {
    const void* address;
    engine::Type type;
  };

  std::string& out_;
  std::vector<OnPath> path_;
  bool full_ = false;
};

void Dump::VarDump(const BoxedValue& obj, int counter) {
  if (full_) return;
  if (counter < 0) return Append("...");
  const ValueKind kind = obj.Kind();
  if (kind == ValueKind::None) {
    Append("null");
  } else if (IsSimple(kind)) {
    Simple(obj.ValueType().ShortName(), obj);
  } else if (kind == ValueKind::Sequence) {
    const auto& sequence = obj.Items();
    Append('(');
    Append(sequence.type.ShortName());
    Append(")[]:{");
    // Items mostly share one type: its name is looked up once per run of them.
    engine::Type named;
    std::string name;
    for (const auto& item : sequence.items) {
      if (full_) break;
      if (counter - 1 < 0 || !IsSimple(item.Kind())) {
        VarDump(item, counter - 1);
        continue;
      }
      const engine::Type type = item.ValueType();
      if (type != named) {
        named = type;
        name = type.ShortName();
      }
      Simple(name, item);
    }
    Append('}');
  } else {
    // An object already being dumped further up is not followed into again.
    const auto described = obj.Described();
    const bool met_again = std::any_of(path_.begin(), path_.end(), [&](const OnPath& on) {
      return on.address == described.address && on.type == described.type;
    });
    if (met_again) return Append(ObjectDumper::kMetAgain);
    path_.push_back({described.address, described.type});
    int fields = counter;
    int properties = counter;
    Fields(obj, fields);
    Append(',');
    Properties(obj, properties);
    path_.pop_back();
  }
}

void Dump::Fields(const BoxedValue& obj, int& count) {
  if (count <= 0) return Append("...");
  --count;
  if (full_) return;
  const auto described = obj.Described();
  const auto fields = described.type.Fields(engine::kInstanceMembers);
  const std::size_t start = out_.size();
  for (std::size_t i = 0; i < fields.size() && !full_; ++i) {
    const auto& field = fields[i];
    const auto& info = field.Info();
    const engine::Type declared = info.DeclaredType();
    const std::string type = declared.ShortName();
    const TypeKind kind = declared.Kind();
    if (info.IsObsolete()) {
      Head(type, info.Name());
      Append("(obsolete)");
    } else if (info.IsSecret()) {
      // Keys, tokens and passwords stay out of logs.
      Head(type, info.Name());
      Append("(hidden)");
    } else if (kind == TypeKind::Interface) {
      Contract(type, info.Name());
    } else {
      BoxedValue value;
      try {
        value = field.ReadFrom(described.address);
      } catch (const std::exception&) {
        Head(type, info.Name());
        Append("(error)");
        if (i + 1 < fields.size()) Append(',');
        continue;
      }
      if (kind == TypeKind::Primitive || kind == TypeKind::Enumeration || kind == TypeKind::Text ||
          kind == TypeKind::TextBuilder) {
        Head(type, info.Name());
        AppendText(value);  // a number's or a text's own text; "null" for none
      } else {
        Nested(type, info.Name(), value, count);
      }
    }
    if (i + 1 < fields.size()) Append(',');
  }
  if (out_.size() == start) Append("{no field}");
}

void Dump::Properties(const BoxedValue& obj, int& count) {
  if (count <= 0) return Append("...");
  --count;
  if (full_) return;
  const auto described = obj.Described();
  const auto properties = described.type.Properties(engine::kInstanceMembers);
  const std::size_t start = out_.size();
  for (std::size_t i = 0; i < properties.size() && !full_; ++i) {
    const auto& property = properties[i];
    const auto& info = property.Info();
    const engine::Type declared = info.DeclaredType();
    const TypeKind kind = declared.Kind();
    const bool indexed = info.IsIndexed();
    const bool scalar = kind == TypeKind::Primitive || kind == TypeKind::Enumeration;
    if (!info.IsReadable()) {
      // writes no entry, but is still followed by its comma
    } else if (info.IsObsolete()) {
      Head(declared.ShortName(), info.Name());
      Append("(obsolete)");
    } else if (info.IsSecret()) {
      Head(declared.ShortName(), info.Name());
      Append("(hidden)");
    } else if (indexed && (scalar || kind == TypeKind::Class || kind == TypeKind::Struct || kind == TypeKind::Sequence)) {
      Append('(');
      Append(declared.ShortName());
      Append(")[]:...");
    } else if (kind == TypeKind::Interface) {
      Contract(declared.ShortName(), info.Name());
    } else {
      BoxedValue value;
      try {
        value = property.ReadFrom(described.address);
      } catch (const std::exception&) {
        // A throwing getter spoils only its own entry.
        Head(declared.ShortName(), info.Name());
        Append("(error)");
        if (i + 1 < properties.size()) Append(',');
        continue;
      }
      if (kind == TypeKind::UntypedSequence) {
        Append("(array)");
        Append(info.Name());
        Append(":{");
        if (value.IsNone()) Append("null");
        else VarDump(value, count);
        Append('}');
      } else if (scalar || kind == TypeKind::Text || kind == TypeKind::TextBuilder) {
        Head(declared.ShortName(), info.Name());
        AppendText(value);
      } else {
        Nested(declared.ShortName(), info.Name(), value, count);
      }
    }
    if (i + 1 < properties.size()) Append(',');
  }
  if (out_.size() == start) Append("{no property}");
}

// The caller's counter as far as the walk may go: deeper than the content limits' nesting the
// walk does not follow (each level is a few calls on the machine stack).
int Held(int counter) { return std::min(counter, ObjectDumper::kMaxDepth); }

}  // namespace

std::string ObjectDumper::VarDump(const BoxedValue& obj, int counter) {
  std::string out;
  Dump dump(out);
  dump.VarDump(obj, Held(counter));
  dump.Finish();
  return out;
}

std::string ObjectDumper::ToStringFields(const BoxedValue& obj, int& count) {
  std::string out;
  Dump dump(out);
  int held = Held(count);
  dump.Fields(obj, held);
  if (count > 0) --count;
  dump.Finish();
  return out;
}

std::string ObjectDumper::ToStringProperties(const BoxedValue& obj, int& count) {
  std::string out;
  Dump dump(out);
  int held = Held(count);
  dump.Properties(obj, held);
  if (count > 0) --count;
  dump.Finish();
  return out;
}

}  // namespace vemlo
