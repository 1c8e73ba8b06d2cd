// The wrapper frame behind every command row (included by command_table.h,
// whose `command<...>()` rows instantiate it): reads
// the supplied values, managed services and named arguments in declaration
// order, stops at the first failure with its rejection, runs the command and
// replies exactly once; the asynchronous shape does the same on a task.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "bridge/arguments.h"
#include "bridge/invocation.h"
#include "bridge/reply_json.h"
#include "bridge/type_catalogue.h"
#include "common/result.h"

namespace murmex::bridge {

// A string usable as a template argument.
template <std::size_t N>
struct FixedString {
  char text[N]{};
  std::size_t length = 0;
  consteval FixedString(const char (&s)[N]) {  // NOLINT: implicit by design
    for (std::size_t i = 0; i < N; ++i) text[i] = s[i];
    length = N - 1;
  }
  constexpr std::string_view view() const { return {text, length}; }
};

// The camelCase key of a snake_case name, at compile time.
template <std::size_t N>
consteval FixedString<N> camel_key(FixedString<N> snake) {
  FixedString<N> out = snake;
  std::size_t j = 0;
  bool upper = false;
  for (std::size_t i = 0; i < snake.length; ++i) {
    const char c = snake.text[i];
    if (c == '_') {
      upper = true;
      continue;
    }
    out.text[j++] = upper && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    upper = false;
  }
  for (std::size_t i = j; i < N; ++i) out.text[i] = '\0';
  out.length = j;
  return out;
}

template <FixedString S>
inline constexpr auto kCamelKey = camel_key(S);

namespace binding {

// The argument under `key`: null when an optional argument is absent or null.
// Errors are complete rejection texts.
Result<const nlohmann::json*> find_argument(const CommandInvocation& invocation, std::string_view key, bool optional);
// Replies the text of the exception being handled; call only inside a catch block.
void reply_thrown(CommandInvocation& invocation);
// Runs `run` on the invocation's runtime (its blocking pool: commands wait on
// files, databases and the network). If the runtime refuses the task, the
// invocation is dropped and its reply handle answers for it.
void spawn(CommandInvocation&& invocation, void (*run)(CommandInvocation&&));
void reply_state_missing(CommandInvocation& invocation, std::string_view key);
void reply_error(CommandInvocation& invocation, std::string message);
void reply_ok(CommandInvocation& invocation, std::string json);

template <typename T>
struct is_optional : std::false_type {};
template <typename T>
struct is_optional<std::optional<T>> : std::true_type {};

template <typename T>
struct is_state : std::false_type {};
template <typename T>
struct is_state<State<T>> : std::true_type {};

template <typename T>
using Bare = std::remove_cvref_t<T>;

// Parameters the bridge supplies itself: never named, never on the wire.
template <typename T>
inline constexpr bool is_supplied_v = std::is_same_v<Bare<T>, AppHandle> || std::is_same_v<Bare<T>, CallingWindow>;

// What a parameter's slot holds while the arguments are read.
template <typename T>
using Slot = std::conditional_t<is_supplied_v<T>, const Bare<T>*, Bare<T>>;

template <typename F>
struct FunctionTraits;
template <typename R, typename... A>
struct FunctionTraits<R (*)(A...)> {
  using Return = R;
  using Params = std::tuple<A...>;
  static constexpr std::size_t arity = sizeof...(A);
};
template <typename R, typename... A>
struct FunctionTraits<R (*)(A...) noexcept> : FunctionTraits<R (*)(A...)> {};

// Index of parameter I among the named (state and argument) parameters.
template <typename Params, std::size_t I>
consteval std::size_t named_index() {
  std::size_t n = 0;
  [&]<std::size_t... K>(std::index_sequence<K...>) {
    ((n += !is_supplied_v<std::tuple_element_t<K, Params>>), ...);
  }(std::make_index_sequence<I>{});
  return n;
}

template <typename Params>
consteval std::size_t named_count() {
  return named_index<Params, std::tuple_size_v<Params>>();
}

template <typename R>
struct ReplyOf {
  static void send(CommandInvocation& invocation, R&& value) { reply_ok(invocation, to_reply_json(value)); }
  static ResultDescription describe(TypeRegistry& types) {
    return ResultDescription{ResultDescription::Kind::Value, bridge::describe<R>(types), {}};
  }
};
template <>
struct ReplyOf<Status> {
  static void send(CommandInvocation& invocation, Status&& status) {
    if (status) reply_ok(invocation, "null");
    else reply_error(invocation, status.error());
  }
  static ResultDescription describe(TypeRegistry&) {
    return ResultDescription{ResultDescription::Kind::Fallible, TypeDescription::tuple({}),
                             TypeDescription::of(Primitive::String)};
  }
};
template <typename T>
struct ReplyOf<Result<T>> {
  static void send(CommandInvocation& invocation, Result<T>&& result) {
    if (result) reply_ok(invocation, to_reply_json(result.value()));
    else reply_error(invocation, result.error());
  }
  static ResultDescription describe(TypeRegistry& types) {
    return ResultDescription{ResultDescription::Kind::Fallible, bridge::describe<T>(types),
                             TypeDescription::of(Primitive::String)};
  }
};

template <FixedString Name, CommandKind Kind, auto Fn, FixedString... Names>
struct Binding {
  using Traits = FunctionTraits<decltype(Fn)>;
  using Params = typename Traits::Params;
  using Return = typename Traits::Return;
  static constexpr std::size_t kArity = Traits::arity;
  static constexpr std::array<std::string_view, sizeof...(Names) + 1> kSnake = {Names.view()..., ""};
  static constexpr std::array<std::string_view, sizeof...(Names) + 1> kKeys = {kCamelKey<Names>.view()..., ""};

  static_assert(sizeof...(Names) == named_count<Params>(),
                "a command row names each state and argument parameter of its function, in order");

  template <std::size_t I>
  using Param = std::tuple_element_t<I, Params>;

  // Fills slot I; false when the invocation was answered with an error.
  template <std::size_t I, typename Slots>
  static bool read(CommandInvocation& invocation, Slots& slots) {
    using P = Bare<Param<I>>;
    if constexpr (std::is_same_v<P, AppHandle>) {
      std::get<I>(slots) = invocation.app.get();
    } else if constexpr (std::is_same_v<P, CallingWindow>) {
      std::get<I>(slots) = &invocation.window;
    } else if constexpr (is_state<P>::value) {
      constexpr std::string_view key = kKeys[named_index<Params, I>()];
      auto value = invocation.app->state().get<typename P::type>();
      if (!value) {
        reply_state_missing(invocation, key);
        return false;
      }
      std::get<I>(slots).emplace(P(std::move(value)));
    } else {
      constexpr std::string_view key = kKeys[named_index<Params, I>()];
      auto found = find_argument(invocation, key, is_optional<P>::value);
      if (!found) {
        reply_error(invocation, found.error());
        return false;
      }
      if (*found == nullptr) {
        std::get<I>(slots).emplace();
        return true;
      }
      auto value = ArgCodec<P>::decode(**found);
      if (!value) {
        reply_error(invocation, invalid_args(key, invocation.name, value.error()).message);
        return false;
      }
      std::get<I>(slots).emplace(std::move(value).value());
    }
    return true;
  }

  template <typename S>
  static decltype(auto) take(S& slot) {
    if constexpr (std::is_pointer_v<S>) return *slot;
    else return std::move(*slot);
  }

  template <std::size_t... I>
  static void run_with(CommandInvocation& invocation, std::index_sequence<I...>) {
    // Supplied values sit as pointers; the rest wait in optionals until read.
    std::tuple<std::conditional_t<std::is_pointer_v<Slot<Param<I>>>, Slot<Param<I>>, std::optional<Slot<Param<I>>>>...> slots{};
    if (!(read<I>(invocation, slots) && ...)) return;
    if constexpr (std::is_void_v<Return>) {
      Fn(take(std::get<I>(slots))...);
      reply_ok(invocation, "null");
    } else {
      ReplyOf<Return>::send(invocation, Fn(take(std::get<I>(slots))...));
    }
  }

  static void run(CommandInvocation&& invocation) {
    try {
      run_with(invocation, std::make_index_sequence<kArity>{});
    } catch (...) {
      reply_thrown(invocation);
    }
  }

  static void wrapper(CommandInvocation&& invocation) {
    if constexpr (Kind == CommandKind::Async) spawn(std::move(invocation), &run);
    else run(std::move(invocation));
  }

  template <std::size_t... I>
  static void describe_params([[maybe_unused]] TypeRegistry& types, [[maybe_unused]] CommandSignature& signature, std::index_sequence<I...>) {
    auto one = [&]<std::size_t K>(std::integral_constant<std::size_t, K>) {
      using P = Bare<Param<K>>;
      if constexpr (!is_supplied_v<P> && !is_state<P>::value)
        signature.parameters.emplace_back(std::string(kSnake[named_index<Params, K>()]), bridge::describe<P>(types));
    };
    (one(std::integral_constant<std::size_t, I>{}), ...);
    (void)one;  // a command without parameters never calls it
  }

  static std::optional<std::string_view> missing_state(const ManagedState& state) {
    std::optional<std::string_view> missing;
    auto one = [&]<std::size_t K>(std::integral_constant<std::size_t, K>) {
      using P = Bare<Param<K>>;
      if constexpr (is_state<P>::value) {
        if (!missing && !state.get<typename P::type>()) missing = kKeys[named_index<Params, K>()];
      }
    };
    [&]<std::size_t... I>(std::index_sequence<I...>) { (one(std::integral_constant<std::size_t, I>{}), ...); }
    (std::make_index_sequence<kArity>{});
    (void)one;
    return missing;
  }

  static CommandSignature describe(const CommandRow& row, TypeRegistry& types) {
    CommandSignature signature;
    signature.name = std::string(row.name);
    signature.is_async = row.kind == CommandKind::Async;
    describe_params(types, signature, std::make_index_sequence<kArity>{});
    if constexpr (std::is_void_v<Return>) signature.result = ResultDescription{};
    else signature.result = ReplyOf<Return>::describe(types);
    signature.doc = std::string(row.doc);
    return signature;
  }
};

}  // namespace binding

// One row of a command table; see command_table.h.
template <FixedString Name, CommandKind Kind, auto Fn, FixedString... Names>
constexpr CommandRow command(std::string_view doc = {}) {
  using B = binding::Binding<Name, Kind, Fn, Names...>;
  return CommandRow{Name.view(), Kind, doc, &B::wrapper, &B::describe, &B::missing_state};
}

}  // namespace murmex::bridge
