#pragma once
// The scope of an open resource: leaving it (at its end, by `close`, or by an error) calls the
// owner's private `leaveScope()` exactly once.
//
//     auto scope = writer.open();   // Owner::open returns OpenScope<Owner>(*this)
//     ...
//     scope.close();                // at the normal end, so that a failure is reported

#include <exception>
#include <utility>

namespace tarvimedic {

// `Owner` declares `friend class OpenScope<Owner>;` and a `void leaveScope()`.
template <class Owner> class [[nodiscard]] OpenScope {
public:
    ~OpenScope() {
        if (_owner == nullptr) {
            return;
        }
        try {
            _owner->leaveScope();
        } catch (const std::exception&) {
            // Only reached when the scope is left without close(), in practice by an error:
            // that error is what the caller sees, and a second failure while closing cannot
            // travel beside it.
        }
    }
    OpenScope(OpenScope&& other) noexcept
        : _owner(std::exchange(other._owner, nullptr)) {}
    OpenScope& operator=(OpenScope&&) = delete;
    OpenScope(const OpenScope&) = delete;
    OpenScope& operator=(const OpenScope&) = delete;

    // Leaves the scope now; a failure to close travels as an exception.
    void close() {
        if (_owner != nullptr) {
            std::exchange(_owner, nullptr)->leaveScope();
        }
    }

    Owner* operator->() const { return _owner; }

private:
    friend Owner;
    explicit OpenScope(Owner& owner)
        : _owner(&owner) {}

    Owner* _owner;
};

} // namespace tarvimedic
