#pragma once
// Optional collaborators: a null shared pointer stands for "use the default".

#include <memory>
#include <utility>

namespace tarvimedic {

// Returns `reference` when it is present, otherwise a new T built from `args`.
template <class T, class... Args>
std::shared_ptr<T> defaultIfNone(std::shared_ptr<T> reference, Args&&... args) {
    if (reference) {
        return reference;
    }
    return std::make_shared<T>(std::forward<Args>(args)...);
}

} // namespace tarvimedic
