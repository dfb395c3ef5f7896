#include "ssh/messages.h"

#include "ssh/typed_input.h"

namespace qv {

void EventSink::operator()(SessionEvent event) const {
    if (sender_) sender_->send(std::move(event));
    if (repaint_) repaint_();
}

void EventSink::send_once(SessionEvent event) && {
    (*this)(std::move(event));
    sender_.reset();
    repaint_ = nullptr;
}

void TunnelNotifier::operator()(std::string text, bool ok) const {
    if (sink_) (*sink_)(SessionEvent::TunnelNotice{std::move(text), ok});
}

void TunnelNotifier::send_once(std::string text, bool ok) && {
    if (sink_) std::move(*sink_).send_once(SessionEvent::TunnelNotice{std::move(text), ok});
    sink_.reset();
}

bool SessionLink::send_input(std::vector<std::uint8_t> bytes) const {
    if (typed_input) return typed_input->send(commands, std::move(bytes));
    return send(SessionCommand::Input{std::move(bytes)});
}

bool SessionLink::send(SessionCommand command) const {
    if (typed_input) return typed_input->queue(commands, std::move(command));
    return commands.send(std::move(command));
}

// g++ 12 takes the destroyed Close command for an Input never initialized.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
bool SessionLink::resize(std::uint16_t cols, std::uint16_t rows) const { return send(SessionCommand::Resize{cols, rows}); }
bool SessionLink::close() const { return send(SessionCommand::Close{}); }
#pragma GCC diagnostic pop

SessionChannels make_session_channels(std::function<void()> repaint) {
    auto [event_tx, event_rx] = make_event_channel<SessionEvent>();
    auto [command_tx, command_rx] = make_async_channel<SessionCommand>();
    auto [sftp_tx, sftp_rx] = make_async_channel<SftpCommand>();
    auto backlog = std::make_shared<OutputBacklog>();
    auto typed = std::make_shared<TypedInput>();
    return SessionChannels{
        SessionLink{std::move(event_rx), std::move(command_tx), std::move(sftp_tx), backlog, typed},
        EventSink(std::move(event_tx), std::move(repaint)),
        std::move(command_rx),
        std::move(sftp_rx),
        backlog,
        typed,
    };
}

}  // namespace qv
