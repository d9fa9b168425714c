#pragma once
// What went wrong, if anything: the one form in which every call that can fail says so. A
// problem names what failed and the system's reason; a fix, where there is one, says what a
// user can do. Result<T> is a value or the failure that says why there is none.

#include <cassert>
#include <optional>
#include <string>
#include <utility>

struct [[nodiscard]] Outcome {
    std::string problem; // empty: it worked
    std::string fix;     // may be empty

    bool ok() const { return problem.empty(); }
    // One line: the problem, then the fix.
    std::string message() const { return fix.empty() ? problem : problem + "; " + fix; }

    // A type of its own, so that a Result cannot be built from it.
    struct Success;
    static Success success();
    static Outcome failure(std::string what, std::string remedy = {})
    {
        return {std::move(what), std::move(remedy)};
    }
};

struct [[nodiscard]] Outcome::Success : Outcome {};

inline Outcome::Success Outcome::success() { return {}; }

template <typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : held(std::move(value)) {}
    // Only a failure: a Result without a value must say why it has none.
    Result(Outcome failed) : why(std::move(failed))
    {
        assert(!why.ok() && "a Result without a value is built from a failure");
        if (why.ok()) why.problem = "it failed without saying why";
    }
    Result(Outcome::Success) = delete;

    bool ok() const { return held.has_value(); }
    const Outcome& outcome() const { return why; }
    T& value() { return *held; }
    const T& value() const { return *held; }
    T* operator->() { return &*held; }
    const T* operator->() const { return &*held; }

private:
    std::optional<T> held;
    Outcome why;
};
