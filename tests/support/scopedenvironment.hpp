#pragma once
// Sets environment variables for one scope and restores the earlier values afterwards.

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

namespace tarvimedic::test {

class ScopedEnvironment {
public:
    // A name mapped to none is removed for the scope.
    explicit ScopedEnvironment(const std::map<std::string, std::optional<std::string>>& values) {
        for (const auto& [name, value] : values) {
            const char* earlier = std::getenv(name.c_str());
            _saved.emplace(name,
                           earlier == nullptr ? std::nullopt : std::optional<std::string>(earlier));
            set(name, value);
        }
    }
    ScopedEnvironment(const std::string& name, const std::string& value)
        : ScopedEnvironment(std::map<std::string, std::optional<std::string>>{{name, value}}) {}
    ~ScopedEnvironment() {
        for (const auto& [name, value] : _saved) {
            set(name, value);
        }
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    static void set(const std::string& name, const std::optional<std::string>& value) {
#ifdef _WIN32
        // An empty value removes the variable; the C runtime passes it on to the process's
        // Windows environment.
        ::_putenv_s(name.c_str(), value ? value->c_str() : "");
#else
        if (value) {
            ::setenv(name.c_str(), value->c_str(), 1);
        } else {
            ::unsetenv(name.c_str());
        }
#endif
    }

    std::map<std::string, std::optional<std::string>> _saved;
};

} // namespace tarvimedic::test
