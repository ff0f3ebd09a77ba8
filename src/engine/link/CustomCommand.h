#pragma once
#include <QObject>
#include <QString>
#include <QTimer>

namespace ravset {

class Channel;

// A command typed by the user, sent as text or as hex bytes on the selected channel, and
// its answer shown in the activity log after the response timeout.
class CustomCommand : public QObject {
    Q_OBJECT
public:
    explicit CustomCommand(Channel &channel, QObject *parent = nullptr);

    // Hex mode (Check_hex) or text mode (Check_ascii); exactly one of them holds.
    bool hexMode() const { return m_hexMode; }
    void setHexMode(bool hex);

    // Butt_command_send: sends `command` in the current mode and starts the answer timer.
    void Send(const QString &command);
    // Starts Timer_free_command for an answer to a command sent elsewhere (receiver texts).
    void StartAnswerTimer();
    // Timer_free_command's interval: the response timeout in ms.
    void setResponseTimeout(int ms) { m_answerTimer.setInterval(ms); }
    bool answerPending() const { return m_answerTimer.isActive(); }

Q_SIGNALS:
    void hexModeChanged(bool hex);

private:
    void sendText(const QByteArray &text);
    void sendHex(const QString &command);
    void onAnswerTick();

    Channel &m_channel;
    QTimer m_answerTimer; // Timer_free_command
    bool m_hexMode = true;
};

} // namespace ravset
