#pragma once
// A few meters behind a LAN serial adapter, for engine tests: raw M-Bus frames over a
// loopback TCP connection, answered at once.
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QTcpServer>
#include <QTcpSocket>

#include "protocol/decode/Conversions.h"
#include "protocol/link/Frames.h"

namespace ravset::testing {

// A variable-data answer: id as 8 BCD digits, a water meter of the maker by default,
// one volume record (VIF 13h, litres) and, when `more`, the DIF 1Fh "more records" mark.
inline QByteArray MeterFrame(int address, const QString &id, quint32 litres, bool more = false,
                             const QString &manufacturer = QStringLiteral("QVX"),
                             std::uint8_t version = 0x15, std::uint8_t medium = 0x07,
                             std::uint8_t status = 0x40)
{
    QByteArray data;
    const quint32 bcd = id.toUInt(nullptr, 16);
    for (int i = 0; i < 4; ++i)
        data.append(char((bcd >> (8 * i)) & 0xFF));
    const int m = PackManufacturer(manufacturer);
    data.append(char(m & 0xFF)).append(char((m >> 8) & 0xFF));
    data.append(char(version)).append(char(medium)).append(char(0x01)).append(char(status));
    data.append(char(0)).append(char(0));
    data.append(char(0x04)).append(char(0x13));
    for (int i = 0; i < 4; ++i)
        data.append(char((litres >> (8 * i)) & 0xFF));
    if (more)
        data.append(char(0x1F));
    return BuildLongFrame(mbus::RSP_UD, std::uint8_t(address), 0x72, data);
}

class TinyBus : public QObject {
    Q_OBJECT
public:
    TinyBus()
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = m_server.nextPendingConnection())
                connect(s, &QTcpSocket::readyRead, this, [this, s] { onData(s); });
        });
    }
    quint16 port() const { return m_server.serverPort(); }

    // Answers of one address, in turn; the last one repeats.
    QHash<int, QList<QByteArray>> answers;
    // Addresses that acknowledge SND_NKE (every address with answers does).
    QList<QByteArray> received;

    int countOf(const QByteArray &frame) const { return int(received.count(frame)); }

    // The adapter goes away as this frame arrives: the connection is closed from this side.
    QByteArray hangUpOn;

private:
    void onData(QTcpSocket *s)
    {
        m_pending += s->readAll();
        while (m_pending.size() >= 5 && std::uint8_t(m_pending.at(0)) == mbus::ShortStart) {
            const QByteArray frame = m_pending.left(5);
            m_pending.remove(0, 5);
            received.append(frame);
            if (frame == hangUpOn) {
                s->disconnectFromHost();
                break;
            }
            const int c = std::uint8_t(frame.at(1));
            int a = std::uint8_t(frame.at(2));
            if (a == mbus::AddrBroadcast && !answers.isEmpty())
                a = answers.keys().first();
            if (!answers.contains(a))
                continue;
            if (c == mbus::SND_NKE) {
                s->write(QByteArray(1, char(mbus::Ack)));
                continue;
            }
            QList<QByteArray> &list = answers[a];
            s->write(list.size() > 1 ? list.takeFirst() : list.first());
        }
        if (!m_pending.isEmpty() && std::uint8_t(m_pending.at(0)) != mbus::ShortStart)
            m_pending.clear();
    }
    QTcpServer m_server;
    QByteArray m_pending;
};

} // namespace ravset::testing
