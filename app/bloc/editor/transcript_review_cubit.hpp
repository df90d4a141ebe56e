#pragma once
// The transcript review's holder: what to ask for, the running review with its progress, and the
// findings the user accepts (cut, mute or mark on the timeline) or rejects.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bloc/editor/transcript_edit_cubit.hpp"
#include "bloc/editor/transcript_review.hpp"
#include "pyrane/core/cubit.hpp"
#include "service/ai/ai_job_apis.hpp"

namespace talvo::bloc::editor {

class TimelineCubit;

enum class ReviewPhase { setup, running, results };

struct TranscriptReviewState {
    ReviewPhase phase = ReviewPhase::setup;
    std::vector<ReviewCategory> categories{ReviewCategory::profanity, ReviewCategory::disfluency};  // in order added
    ReviewStrength strength = ReviewStrength::moderate;
    std::map<ReviewCategory, ReviewAction> actions;  // overrides the reviewer's action
    std::vector<ReviewHit> hits;
    double progress = 0;
    std::string stage;
    std::optional<std::string> focused;
    bool failed = false;

    struct Changes {
        std::optional<std::map<ReviewCategory, ReviewAction>> actions;
        std::optional<std::vector<ReviewCategory>> categories;
        bool clearFocus = false;
        std::optional<bool> failed;
        std::optional<std::string> focused;
        std::optional<std::vector<ReviewHit>> hits;
        std::optional<ReviewPhase> phase;
        std::optional<double> progress;
        std::optional<std::string> stage;
        std::optional<ReviewStrength> strength;
    };
    // clearFocus removes the focused hit whatever else is given.
    TranscriptReviewState copyWith(const Changes& c) const;

    std::vector<ReviewHit> pending() const;
    // The first pending hit that covers the word.
    std::optional<ReviewHit> hitAt(int wordIndex) const;
    bool operator==(const TranscriptReviewState&) const = default;
};

class TranscriptReviewCubit : public pyrane::core::Cubit<TranscriptReviewState> {
public:
    // Both holders outlive this one. The review client lives as long as the holder.
    TranscriptReviewCubit(TranscriptEditCubit& transcript, TimelineCubit& timeline);
    ~TranscriptReviewCubit() override;

    pyrane::core::Task<> run();
    void cancel();
    void reset();
    void toggleCategory(ReviewCategory category);
    void setStrength(ReviewStrength strength);
    void setCategoryAction(ReviewCategory category, ReviewAction action);
    void setHitAction(const std::string& id, ReviewAction action);
    void focus(const std::string& id);
    void accept(const std::string& id);
    void reject(const std::string& id);
    void acceptAllPending();
    void rejectAll();
    void close() override;

    // The review client's job client (tests read its failure code).
    service::ai::AiJobClient& jobClient() { return *client_; }

private:
    bool apply(const ReviewHit& hit, const std::vector<DocWordPtr>& words);
    void mark(const std::vector<std::string>& ids, ReviewStatus status);

    TranscriptEditCubit& transcript_;
    TimelineCubit& timeline_;
    std::shared_ptr<service::ai::AiJobClient> client_ = std::make_shared<service::ai::AiJobClient>();
    std::shared_ptr<service::ai::TranscriptReviewApi> api_;
    std::optional<service::ai::AiCancelToken> running_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace talvo::bloc::editor
