/*
 * Builds a tree of components from a form definition by recursive descent over the lexer's tokens.
 * Both entry points parse the header, mark the root as reading, then hand over to FormReader,
 * which alternates between reading a body and reading the objects nested in it. Properties and
 * events are set as they are met, while references to components are queued with their line. Once
 * the text has ended these are resolved, and only then does Loaded run. The root must be given to
 * the reader before a body is read, because name, method and ownership lookups go through it.
 */
#include "platform/streaming/formreader.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/core/asciistrings.h"
#include "platform/core/classinfo.h"
#include "platform/core/component.h"
#include "platform/core/exception.h"
#include "platform/streaming/fileraccess.h"
#include "platform/streaming/formlexer.h"

namespace chorvane {

namespace {

// The lexer has no reserved words, so object, end, True and False are recognised only where the
// grammar looks for them, in any letter case.
bool IsKeyword(const TFormToken& token, const char* keyword) {
  return token.kind == TFormTokenKind::Identifier && SameText(token.text, keyword);
}

// Symbol tokens hold exactly one character, so text[0] exists whenever the kind matches; the kind
// test must stay first.
bool IsSymbol(const TFormToken& token, char symbol) {
  return token.kind == TFormTokenKind::Symbol && token.text[0] == symbol;
}

// The name stays empty when the header gives only a class. The line is that of the word `object`,
// and faults in the header's names and class are reported there.
struct ObjectHeader {
  std::string name;
  std::string className;
  int line = 1;
};

// A component-valued property waiting for its target. The line is kept because a missing or
// unsuitable target is noticed only after the whole text is read, yet the message must point at
// the value.
struct PendingReference {
  TComponent* component;
  const TPropInfo* property;
  std::string name;
  int line;
};

// Holds the state of one read. ReadHeader works without a root, which lets a caller learn the
// class before creating anything; ReadBodyAndFinish needs SetRoot first.
class FormReader {
 public:
  FormReader(const std::string& text, const TFilerAccess& access) : lexer_(text), access_(access) {}

  // `object [Name:] Class`; a component without a name is written with its class alone.
  ObjectHeader ReadHeader() {
    const TFormToken keyword = Take();
    if (keyword.kind == TFormTokenKind::EndOfText)
      RaiseReadError(keyword.line, "unexpected end of text");
    if (!IsKeyword(keyword, "object"))
      RaiseReadError(keyword.line, "expected 'object' but found " + DescribeToken(keyword));
    ObjectHeader header;
    header.line = keyword.line;
    TFormToken first = TakeIdentifier("a component name or class name");
    // One token of lookahead tells the two forms apart: in `object cb8: TCheckBox` the colon makes
    // cb8 the name, while in `object TCheckBox` the first identifier is already the class.
    if (IsSymbol(lexer_.Peek(), ':')) {
      lexer_.Take();
      header.name = std::move(first.text);
      header.className = TakeIdentifier("a class name").text;
    } else {
      header.className = std::move(first.text);
    }
    // The lexer accepts dotted names as one identifier for sub-properties, so `object a.b:
    // TCheckBox` gets this far and has to be refused here. An empty name is allowed.
    if (!IsValidIdent(header.name) && !header.name.empty())
      RaiseReadError(header.line, "'" + header.name + "' is not a valid component name");
    if (!IsValidIdent(header.className))
      RaiseReadError(header.line, "'" + header.className + "' is not a valid class name");
    return header;
  }

  // Reads everything after the root's header and finishes the load. The root must be loading.
  void ReadBodyAndFinish(TComponent* root) {
    ReadBody(root, 0);
    // The order matters from here on. Trailing text is refused before any reference is set, and
    // references are set before the first Loaded, so Loaded finds them in place. For a root
    // holding GroupBox1, which holds cb8, Loaded runs on the root, cb8, then GroupBox1.
    access_.EndReading(*root);
    const TFormToken after = lexer_.Peek();
    if (after.kind != TFormTokenKind::EndOfText)
      RaiseReadError(after.line, "unexpected " + DescribeToken(after) + " after the final 'end'");
    ResolveReferences();
    access_.Loaded(*root);
    for (TComponent* component : loaded_)
      if (StillOwnedByRoot(component)) access_.Loaded(*component);
  }

  // Frees what the read created, later ones first, so that children go before containers.
  void FreeCreated() noexcept {
    // Without a root nothing can have been created.
    if (root_ == nullptr) return;
    // The walk goes over the root's live list and uses created_ only for membership. A component
    // that was already freed is no longer in that list, so its stale pointer is compared but never
    // followed. Components the root owned before the read are not in the set and survive.
    const std::unordered_set<TComponent*> created(created_.begin(), created_.end());
    for (int i = root_->ComponentCount() - 1; i >= 0; --i) {
      if (i >= root_->ComponentCount()) continue;  // a component's teardown freed others
      TComponent* component = root_->Components(i);
      if (created.contains(component)) Free(component);
    }
    created_.clear();
    loaded_.clear();
  }

  // Runs work for the item on the given line; component errors get the line in front.
  template <class Work>
  static void AtLine(int line, Work&& work) {
    try {
      work();
    } catch (const EReadError&) {
      // An EReadError already carries its line, so it passes unchanged and does not get a second
      // prefix.
      throw;
    } catch (const Exception& error) {
      RaiseReadError(line, error.Message());
    }
  }

  // The root is not owned by the reader; the entry points decide what happens to it on failure.
  void SetRoot(TComponent* root) { root_ = root; }
  void SetStoredRootName(const std::string& name) { storedRootName_ = name; }

 private:
  TFormToken Take() { return lexer_.Take(); }

  TFormToken TakeIdentifier(const char* what) {
    TFormToken token = Take();
    if (token.kind == TFormTokenKind::EndOfText)
      RaiseReadError(token.line, "unexpected end of text");
    if (token.kind != TFormTokenKind::Identifier)
      RaiseReadError(token.line,
                     std::string("expected ") + what + " but found " + DescribeToken(token));
    return token;
  }

  void Expect(char symbol) {
    const TFormToken token = Take();
    if (token.kind == TFormTokenKind::EndOfText)
      RaiseReadError(token.line, "unexpected end of text");
    if (!IsSymbol(token, symbol))
      RaiseReadError(token.line,
                     std::string("expected '") + symbol + "' but found " + DescribeToken(token));
  }

  // Properties, then nested objects, then `end`.
  void ReadBody(TComponent* component, int depth) {
    // Kept per body, so a property after a nested object is refused in that object's container
    // only; the nested object's own properties start afresh.
    bool nestedSeen = false;
    while (true) {
      // This refers to the lexer's current token, which the next Take replaces. It must not be
      // used after Take, ReadNested or ReadProperty has run.
      const TFormToken& next = lexer_.Peek();
      if (next.kind == TFormTokenKind::EndOfText)
        RaiseReadError(next.line, "unexpected end of text");
      // Tested before properties, so a property called End or Object in any letter case could not
      // be written in a definition.
      if (IsKeyword(next, "end")) {
        Take();
        return;
      }
      if (IsKeyword(next, "object")) {
        ReadNested(component, depth + 1);
        nestedSeen = true;
      } else if (next.kind == TFormTokenKind::Identifier) {
        if (nestedSeen)
          RaiseReadError(next.line, "property " + next.text + " of " + component->Name() +
                                        " follows its nested objects");
        ReadProperty(component);
      } else {
        RaiseReadError(next.line,
                       "expected a property, 'object' or 'end' but found " + DescribeToken(next));
      }
    }
  }

  void ReadNested(TComponent* container, int depth) {
    const int line = lexer_.Peek().line;
    // Checked before anything is read or created, which bounds the recursion through ReadBody. The
    // root's body has depth 0 and its direct children 1, so level 64 is accepted and level 65
    // raises.
    if (depth > kMaxFormNesting)
      RaiseReadError(
          line, "objects are nested deeper than " + std::to_string(kMaxFormNesting) + " levels");
    const ObjectHeader header = ReadHeader();
    const TClassInfo* info = FindClass(header.className);
    if (info == nullptr) RaiseReadError(line, "class " + header.className + " not found");
    if (info->NewInstance() == nullptr)
      RaiseReadError(line, "class " + header.className + " cannot be created");
    // FindByName also matches the root under both of its names. With a root stored as frmBells but
    // renamed frmBells_1, a nested component may take neither name.
    if (!header.name.empty() && FindByName(header.name) != nullptr)
      RaiseReadError(line, "a component named " + header.name + " already exists");

    // NewInstance() yields the creating function and the second pair of parentheses calls it.
    // Reading is marked before Construct so that the component is already in that state while it
    // is constructed.
    TComponent* component = info->NewInstance()();
    access_.BeginReading(*component);
    AtLine(line, [&] {
      try {
        component->Construct(root_);
      } catch (...) {
        // The component is not in created_ yet, so FreeCreated would miss it and it has to be
        // freed here. The exception then goes on to AtLine, which adds the line.
        Free(component);
        throw;
      }
    });
    // Recorded before naming and parenting, so that a failure in either is cleaned up by
    // FreeCreated.
    created_.push_back(component);
    AtLine(line, [&] {
      component->SetName(header.name);
      component->SetParentComponent(container);
    });
    ReadBody(component, depth);
    access_.EndReading(*component);
    // Added only after its body, so children come before their container here, whereas created_
    // has containers first.
    loaded_.push_back(component);
  }

  void ReadProperty(TComponent* component) {
    const TFormToken name = Take();
    // The name is looked up whole, dots included, so a sub-property such as Font.Name must be
    // found under that full name.
    const TPropInfo* property = component->ClassType().FindProperty(name.text);
    if (property == nullptr)
      RaiseReadError(name.line,
                     "unknown property '" + name.text + "' of " + component->ClassName());
    Expect('=');
    const TFormToken value = Take();
    if (value.kind == TFormTokenKind::EndOfText)
      RaiseReadError(value.line, "unexpected end of text");
    const int line = value.line;
    const std::string& prop = property->Name;
    // Called after the value has been checked, so a value of the wrong kind is reported in
    // preference to a property without a setter.
    auto readOnly = [&] { RaiseReadError(line, "property " + prop + " cannot be set"); };

    switch (property->Kind) {
      case TPropKind::Integer: {
        std::int64_t number = 0;
        if (value.kind == TFormTokenKind::Integer) {
          // The optional is empty when the number exceeds 64 bits, so it is tested before being
          // read. 3000000000 does fit 64 bits but is above 2147483647 and raises as well.
          if (!value.integer || *value.integer < std::numeric_limits<std::int32_t>::min() ||
              *value.integer > std::numeric_limits<std::int32_t>::max())
            RaiseReadError(line,
                           "the number " + value.text + " is out of range for property " + prop);
          number = *value.integer;
        } else if (value.kind == TFormTokenKind::Identifier && !property->Idents.empty()) {
          const TIdentValue* found = nullptr;
          // The loop does not stop at a match, so of two entries with the same name the later one
          // counts.
          for (const TIdentValue& ident : property->Idents)
            if (SameText(ident.Name, value.text)) found = &ident;
          if (found == nullptr)
            RaiseReadError(line, "property " + prop + " has no value named '" + value.text + "'");
          number = found->Value;
        } else {
          RaiseReadError(line, "property " + prop + " expects an integer");
        }
        if (!property->SetOrd) readOnly();
        AtLine(line, [&] { property->SetOrd(*component, number); });
        break;
      }
      case TPropKind::Boolean: {
        // Only the two words are accepted; the numbers 0 and 1 raise.
        const bool isTrue = IsKeyword(value, "True");
        if (!isTrue && !IsKeyword(value, "False"))
          RaiseReadError(line, "property " + prop + " expects True or False");
        if (!property->SetOrd) readOnly();
        AtLine(line, [&] { property->SetOrd(*component, isTrue ? 1 : 0); });
        break;
      }
      case TPropKind::String:
        if (value.kind != TFormTokenKind::String)
          RaiseReadError(line, "property " + prop + " expects a string");
        if (!property->SetStr) readOnly();
        AtLine(line, [&] { property->SetStr(*component, value.text); });
        break;
      case TPropKind::Enum: {
        if (value.kind != TFormTokenKind::Identifier)
          RaiseReadError(line, "property " + prop + " expects a member name");
        // The ordinal is the member's position in Names, counted from 0.
        const std::int64_t ordinal = MemberOrdinal(*property, value, line);
        if (!property->SetOrd) readOnly();
        AtLine(line, [&] { property->SetOrd(*component, ordinal); });
        break;
      }
      case TPropKind::Set: {
        if (!IsSymbol(value, '['))
          RaiseReadError(line, "property " + prop + " expects a set of member names in brackets");
        const std::int64_t bits = ReadSetMembers(*property);
        if (!property->SetOrd) readOnly();
        AtLine(line, [&] { property->SetOrd(*component, bits); });
        break;
      }
      case TPropKind::Component:
        if (value.kind != TFormTokenKind::Identifier || !IsValidIdent(value.text))
          RaiseReadError(line, "property " + prop + " expects a component name");
        // Refused now rather than later, which lets ResolveReferences call SetRef without testing
        // it.
        if (!property->SetRef) readOnly();
        // Resolved after the whole text is read: the component may be defined further down.
        references_.push_back({component, property, value.text, line});
        break;
      case TPropKind::Event: {
        if (value.kind != TFormTokenKind::Identifier || !IsValidIdent(value.text))
          RaiseReadError(line, "property " + prop + " expects a method name");
        // Handlers are methods of the root's class and are bound to the root, not to the component
        // being read. That class is known from the start, so events need no deferral.
        const TNotifyEvent::Method code = root_->ClassType().FindMethod(value.text);
        if (code == nullptr)
          RaiseReadError(line, "method " + value.text + " not found in " + root_->ClassName());
        if (!property->SetEvent) readOnly();
        AtLine(line, [&] { property->SetEvent(*component, TNotifyEvent(root_, code)); });
        break;
      }
      case TPropKind::Binary:
        if (value.kind != TFormTokenKind::Binary)
          RaiseReadError(line, "property " + prop + " expects hex digits in braces");
        if (!property->SetStr) readOnly();
        // The decoded bytes travel in a std::string, so they may include zero bytes; its size
        // gives the length.
        AtLine(line, [&] { property->SetStr(*component, value.text); });
        break;
      case TPropKind::Strings: {
        if (!IsSymbol(value, '('))
          RaiseReadError(line, "property " + prop + " expects a list of strings in parentheses");
        // Consumes the tokens through the closing parenthesis. A setter's error is reported on the
        // line of the opening one.
        const std::vector<std::string> items = ReadListItems();
        if (!property->SetList) readOnly();
        AtLine(line, [&] { property->SetList(*component, items); });
        break;
      }
    }
  }

  // The strings up to the closing parenthesis, separated by blanks or line breaks.
  std::vector<std::string> ReadListItems() {
    std::vector<std::string> items;
    while (true) {
      TFormToken item = Take();
      if (item.kind == TFormTokenKind::EndOfText)
        RaiseReadError(item.line, "unexpected end of text");
      // `()` gives an empty list, and the setter is still called with it. Blanks divide items: 'a'
      // 'b' is two strings, whereas 'a'#13'b' reaches here as one token.
      if (IsSymbol(item, ')')) return items;
      if (item.kind != TFormTokenKind::String)
        RaiseReadError(item.line, "expected a string or ')' but found " + DescribeToken(item));
      items.push_back(std::move(item.text));
    }
  }

  static std::int64_t MemberOrdinal(const TPropInfo& property, const TFormToken& member, int line) {
    // A set is one byte, so only its first eight members can be in it.
    const std::size_t limit = property.Kind == TPropKind::Set
                                  ? std::min<std::size_t>(property.Names.size(), 8)
                                  : property.Names.size();
    for (std::size_t i = 0; i < limit; ++i)
      if (SameText(property.Names[i], member.text)) return static_cast<std::int64_t>(i);
    RaiseReadError(line, "property " + property.Name + " has no member '" + member.text + "'");
  }

  std::int64_t ReadSetMembers(const TPropInfo& property) {
    std::int64_t bits = 0;
    // The empty set needs its own test because the loop below demands a member first. For the same
    // reason `[a,]` raises.
    if (IsSymbol(lexer_.Peek(), ']')) {
      Take();
      return bits;
    }
    while (true) {
      const TFormToken member = Take();
      if (member.kind == TFormTokenKind::EndOfText)
        RaiseReadError(member.line, "unexpected end of text");
      if (member.kind != TFormTokenKind::Identifier)
        RaiseReadError(member.line, "expected a member of property " + property.Name +
                                        " but found " + DescribeToken(member));
      // Each member sets the bit of its ordinal: with Names a, b, c the text [a, c] gives 1 | 4 =
      // 5. Repeating a member changes nothing.
      bits |= std::int64_t{1} << MemberOrdinal(property, member, member.line);
      const TFormToken separator = Take();
      if (separator.kind == TFormTokenKind::EndOfText)
        RaiseReadError(separator.line, "unexpected end of text");
      if (IsSymbol(separator, ']')) return bits;
      if (!IsSymbol(separator, ','))
        RaiseReadError(separator.line, "expected ',' or ']' but found " + DescribeToken(separator));
    }
  }

  // The root answers to the name the definition gives it, also when it took another.
  TComponent* FindByName(const std::string& name) const {
    if (SameText(root_->Name(), name) ||
        (!storedRootName_.empty() && SameText(storedRootName_, name)))
      return root_;
    return root_->FindComponent(name);
  }

  void ResolveReferences() {
    for (const PendingReference& reference : references_) {
      TComponent* target = FindByName(reference.name);
      if (target == nullptr)
        RaiseReadError(reference.line, "property " + reference.property->Name +
                                           " names component " + reference.name +
                                           ", which does not exist");
      // A null RefClass means that a component of any class will do.
      if (reference.property->RefClass != nullptr &&
          !target->InheritsFrom(*reference.property->RefClass))
        RaiseReadError(reference.line, "property " + reference.property->Name + " expects a " +
                                           reference.property->RefClass->Name() + ", but " +
                                           reference.name + " is a " + target->ClassName());
      AtLine(reference.line, [&] { reference.property->SetRef(*reference.component, target); });
    }
    references_.clear();
  }

  // Compares pointers only, so a component that an earlier Loaded freed is never touched.
  bool StillOwnedByRoot(const TComponent* component) const {
    for (int i = 0; i < root_->ComponentCount(); ++i)
      if (root_->Components(i) == component) return true;
    return false;
  }

  // Keeps a reference to the text, which must therefore outlive the reader.
  TFormLexer lexer_;
  TFilerAccess access_;
  TComponent* root_ = nullptr;
  std::string storedRootName_;  // the definition's name for the root
  // In order of creation. Entries are not removed when a component is freed, so these pointers may
  // only be compared, not followed.
  std::vector<TComponent*> created_;
  std::vector<TComponent*> loaded_;
  std::vector<PendingReference> references_;
};

// The definition's name, or when another component of the root's owner has it already, the name
// followed by _1, _2, ..., the first that none has.
std::string UniqueRootName(const std::string& name, const TComponent& root) {
  const TComponent* owner = root.Owner();
  auto taken = [&](const std::string& candidate) {
    const TComponent* other = owner->FindComponent(candidate);
    // The root itself does not count as a rival, so a root that already bears the name keeps it.
    return other != nullptr && other != &root;
  };
  // The owner test must precede taken, which dereferences the owner. With frmBells and frmBells_1
  // both in use by others, the loop returns frmBells_2.
  if (name.empty() || owner == nullptr || !taken(name)) return name;
  for (int suffix = 1;; ++suffix) {
    std::string candidate = name + "_" + std::to_string(suffix);
    if (!taken(candidate)) return candidate;
  }
}

}  // namespace

void ReadRootComponent(const std::string& text, TComponent* root) {
  if (root == nullptr) throw EReadError("no root component to read into");
  const TFilerAccess access;
  FormReader reader(text, access);
  reader.SetRoot(root);
  access.BeginReading(*root);
  try {
    const ObjectHeader header = reader.ReadHeader();
    if (!SameText(header.className, root->ClassName()))
      RaiseReadError(header.line, "the definition is of class " + header.className + ", not " +
                                      root->ClassName());
    FormReader::AtLine(header.line, [&] { root->SetName(UniqueRootName(header.name, *root)); });
    // Needed because the root may just have received a suffixed name, while references in the text
    // still use the original.
    reader.SetStoredRootName(header.name);
    reader.ReadBodyAndFinish(root);
  } catch (...) {
    access.EndReading(*root);
    // The root belongs to the caller, so only the components created by this read are freed.
    reader.FreeCreated();
    throw;
  }
}

TComponent* ReadComponentFromText(const std::string& text, TComponent* owner) {
  const TFilerAccess access;
  FormReader reader(text, access);
  const ObjectHeader header = reader.ReadHeader();
  const TClassInfo* info = FindClass(header.className);
  if (info == nullptr) RaiseReadError(header.line, "class " + header.className + " not found");
  if (info->NewInstance() == nullptr)
    RaiseReadError(header.line, "class " + header.className + " cannot be created");

  // A clash of names raises here, unlike in ReadRootComponent, which adds a suffix. Like the
  // checks above it runs before the root exists, so there is nothing to free.
  if (owner != nullptr && !header.name.empty() && owner->FindComponent(header.name) != nullptr)
    RaiseReadError(header.line, "a component named " + header.name + " already exists");

  TComponent* root = info->NewInstance()();
  reader.SetRoot(root);
  access.BeginReading(*root);
  try {
    FormReader::AtLine(header.line, [&] {
      root->Construct(owner);
      root->SetName(header.name);
    });
    reader.ReadBodyAndFinish(root);
  } catch (...) {
    // FreeCreated is not needed, since every component read is owned by the new root and goes with
    // it.
    Free(root);
    throw;
  }
  return root;
}

}  // namespace chorvane
