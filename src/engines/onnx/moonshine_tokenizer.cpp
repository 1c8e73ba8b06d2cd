#include "engines/onnx/moonshine_tokenizer.h"

#include <limits>
#include <map>
#include <optional>

#include "engines/decode/tokens.h"
#include "engines/model_files.h"
#include "engines/model_json.h"

namespace murmex::engines {
namespace {

// Follows the three places of the document it reads (root."model"."vocab" and
// root."added_tokens"[*]), with the rule of a JSON object read whole: a repeated
// key replaces the earlier value, so a later "model" or "vocab" starts over.
class TokenizerVisitor : public JsonVisitor {
 public:
  // What the value about to begin is.
  enum class Role { Root, Model, Vocab, VocabEntry, AddedTokens, AddedToken, Special, Id, Ignored };

  void scalar(const JsonScalar& value) override {
    switch (take_role()) {
      case Role::Model:  // "model" or "vocab" is no object
      case Role::Vocab: entries_.clear(); break;
      case Role::AddedTokens: special_ids_.clear(); break;
      case Role::VocabEntry: set_entry(piece_id(value)); break;
      case Role::Special: element_special_ = value.kind == JsonScalar::Kind::Boolean && value.boolean; break;
      case Role::Id: element_id_ = piece_id(value); break;
      default: break;
    }
  }

  bool begin_object() override {
    const Role role = take_role();
    switch (role) {
      case Role::Root:
        stack_.push_back(Role::Root);
        return true;
      case Role::Model:
      case Role::Vocab:
        entries_.clear();
        stack_.push_back(role);
        return true;
      case Role::AddedToken:
        element_special_ = false;
        element_id_.reset();
        stack_.push_back(Role::AddedToken);
        return true;
      case Role::VocabEntry:
        set_entry(std::nullopt);  // an object is no id
        return false;
      case Role::AddedTokens:
        special_ids_.clear();
        return false;
      case Role::Special:
        element_special_ = false;
        return false;
      case Role::Id:
        element_id_.reset();
        return false;
      case Role::Ignored:
        return false;
    }
    return false;
  }

  void key(std::string_view name) override {
    switch (stack_.back()) {
      case Role::Root:
        next_ = name == "model" ? Role::Model : name == "added_tokens" ? Role::AddedTokens : Role::Ignored;
        break;
      case Role::Model: next_ = name == "vocab" ? Role::Vocab : Role::Ignored; break;
      case Role::Vocab:
        next_ = Role::VocabEntry;
        pending_key_.assign(name);
        break;
      case Role::AddedToken: next_ = name == "special" ? Role::Special : name == "id" ? Role::Id : Role::Ignored; break;
      default: next_ = Role::Ignored; break;
    }
  }

  void end_object() override {
    const Role closed = stack_.back();
    stack_.pop_back();
    if (closed == Role::AddedToken && element_special_ && element_id_) special_ids_.push_back(*element_id_);
    next_ = stack_.empty() ? Role::Ignored : stack_.back() == Role::AddedTokens ? Role::AddedToken : Role::Ignored;
  }

  bool begin_array() override {
    switch (take_role()) {
      case Role::AddedTokens:
        special_ids_.clear();
        stack_.push_back(Role::AddedTokens);
        next_ = Role::AddedToken;
        return true;
      case Role::Model:
      case Role::Vocab: entries_.clear(); return false;
      case Role::VocabEntry: set_entry(std::nullopt); return false;
      case Role::Special: element_special_ = false; return false;
      case Role::Id: element_id_.reset(); return false;
      default: return false;
    }
  }

  void end_array() override {
    stack_.pop_back();
    next_ = Role::Ignored;
  }

  bool too_many() const { return too_many_; }

  MoonshineTokenizer finish() {
    MoonshineTokenizer out;
    // std::map orders std::string keys by their bytes as unsigned values.
    for (const auto& [name, id] : entries_)
      if (id) out.vocab.insert_or_assign(*id, name);
    out.special_ids = std::move(special_ids_);
    return out;
  }

 private:
  // The role of the value beginning now; every value inside an array of added
  // tokens is an element, every other value needs a key first.
  Role take_role() {
    const Role role = next_;
    next_ = !stack_.empty() && stack_.back() == Role::AddedTokens ? Role::AddedToken : Role::Ignored;
    return role;
  }

  static std::optional<std::uint32_t> piece_id(const JsonScalar& value) {
    if (value.kind == JsonScalar::Kind::Signed && value.signed_value == 0) return 0;  // "-0"
    if (value.kind != JsonScalar::Kind::Unsigned) return std::nullopt;
    // A larger id would wrap onto another piece's id.
    if (value.unsigned_value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    return static_cast<std::uint32_t>(value.unsigned_value);
  }

  void set_entry(std::optional<std::uint32_t> id) {
    // Short members would otherwise let a large file become tens of millions of entries.
    if (entries_.size() > kMaxVocabId && !entries_.contains(pending_key_)) {
      too_many_ = true;
      return;
    }
    entries_.insert_or_assign(pending_key_, id);
  }

  std::vector<Role> stack_;  // at most four deep: root, model or added tokens, vocab or element
  Role next_ = Role::Root;
  std::string pending_key_;
  std::map<std::string, std::optional<std::uint32_t>> entries_;
  std::vector<std::uint32_t> special_ids_;
  bool element_special_ = false;
  std::optional<std::uint32_t> element_id_;
  bool too_many_ = false;
};

}  // namespace

EngineResult<MoonshineTokenizer> parse_moonshine_tokenizer(std::string_view text) {
  TokenizerVisitor visitor;
  if (std::optional<std::string> error = walk_json(text, visitor)) return EngineError::config(std::move(*error));
  if (visitor.too_many()) return EngineError::config("tokenizer.json has more than {} vocabulary entries", kMaxVocabId + 1);
  MoonshineTokenizer tokenizer = visitor.finish();
  if (tokenizer.vocab.empty()) return EngineError::config("No vocabulary found in tokenizer.json");
  return tokenizer;
}

EngineResult<MoonshineTokenizer> load_moonshine_tokenizer(const std::filesystem::path& model_dir) {
  const std::filesystem::path path = model_dir / "tokenizer.json";
  MURMEX_ENGINE_CHECK(require_files({path}));
  MURMEX_ENGINE_TRY(const std::string text, read_model_file(path));
  return parse_moonshine_tokenizer(text);
}

}  // namespace murmex::engines
