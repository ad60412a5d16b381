/*
 * Builds a voice factory whose voices all share one new log and the given prepared log, returned
 * together.
 */
#include "support/recording_voice.h"

#include <functional>

std::pair<std::function<std::unique_ptr<speech::Voice>()>, std::shared_ptr<RecordingVoice::Log>>
RecordingVoice::Factory(std::shared_ptr<Log> prepared)
{
    auto log = std::make_shared<Log>();
    return {[log, prepared] { return std::unique_ptr<speech::Voice>(new RecordingVoice(log, prepared)); }, log};
}
