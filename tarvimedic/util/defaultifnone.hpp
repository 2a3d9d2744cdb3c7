#pragma once
// Optional collaborators: a null shared pointer stands for "use the default".

#include <memory>
#include <type_traits>
#include <utility>

namespace tarvimedic {

// Returns `reference` when it is present, otherwise a new object built from `args`: a T, or a
// `Default` when one is named (a class derived from T, for an interface T).
template <class Default = void, class T, class... Args>
std::shared_ptr<T> defaultIfNone(std::shared_ptr<T> reference, Args&&... args) {
    if (reference) {
        return reference;
    }
    using Made = std::conditional_t<std::is_void_v<Default>, T, Default>;
    return std::make_shared<Made>(std::forward<Args>(args)...);
}

} // namespace tarvimedic
