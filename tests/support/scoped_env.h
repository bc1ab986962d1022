// An environment variable changed for one scope and put back afterwards.
#pragma once

#include <optional>
#include <string>

namespace qvtest {

class ScopedEnv {
  public:
    // Only remembers the variable: the test may change it freely meanwhile.
    explicit ScopedEnv(std::string name);
    // Sets the variable, or removes it for nullopt.
    ScopedEnv(std::string name, const std::optional<std::string>& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    std::string name_;
    std::optional<std::string> old_;
};

}  // namespace qvtest
