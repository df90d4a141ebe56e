#pragma once
// Liveness of a view for its asynchronous steps: the owner holds the token, a continuation holds a
// watch and does nothing once the owner is gone (a late callback into a destroyed widget would be
// a use-after-free).
#include <memory>

namespace talvo::ui::support {

class LifeToken {
public:
    class Watch {
    public:
        Watch() = default;
        bool alive() const {
            auto strong = alive_.lock();
            return strong && *strong;
        }
        explicit operator bool() const { return alive(); }

    private:
        friend class LifeToken;
        explicit Watch(std::weak_ptr<bool> alive) : alive_(std::move(alive)) {}
        std::weak_ptr<bool> alive_;
    };

    LifeToken() = default;
    ~LifeToken() { end(); }
    LifeToken(const LifeToken&) = delete;
    LifeToken& operator=(const LifeToken&) = delete;

    Watch watch() const { return Watch(alive_); }
    bool alive() const { return *alive_; }
    // Ends the owner's life early (a teardown that runs before the destructor).
    void end() { *alive_ = false; }

private:
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace talvo::ui::support
