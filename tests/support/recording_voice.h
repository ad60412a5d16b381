#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "speech/voice.h"

// A voice that keeps every text handed to it, for tests, and every text it
// was asked to make ahead, where a log for those is given.
class RecordingVoice : public speech::Voice, public speech::PhraseAhead {
public:
    using Log = std::vector<std::string>;

    explicit RecordingVoice(std::shared_ptr<Log> log, std::shared_ptr<Log> prepared = nullptr)
        : log_(std::move(log)), prepared_(std::move(prepared))
    {}
    void Speak(std::string_view text) override { log_->emplace_back(text); }
    void Prepare(std::string_view text) override
    {
        if (prepared_)
            prepared_->emplace_back(text);
    }

    // A factory for the main window, and the log it will fill (and the one
    // of texts made ahead, where given).
    static std::pair<std::function<std::unique_ptr<speech::Voice>()>, std::shared_ptr<Log>>
    Factory(std::shared_ptr<Log> prepared = nullptr);

private:
    std::shared_ptr<Log> log_;
    std::shared_ptr<Log> prepared_;
};
