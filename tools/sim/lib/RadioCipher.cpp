#include "lib/RadioCipher.h"

#include <openssl/evp.h>

namespace ravset::sim {
namespace {

QByteArray crcBytes(const QByteArray &data)
{
    const quint16 crc = RadioCrc(data);
    return QByteArray(1, char(crc >> 8)) + char(crc & 0xFF);
}

QByteArray cipher(const EVP_CIPHER *type, const QByteArray &key, const QByteArray &iv, const QByteArray &in)
{
    if (key.size() != 16 || iv.size() != 16)
        return {};
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    QByteArray out(in.size() + 32, '\0');
    int n = 0;
    int tail = 0;
    const bool ok = ctx && EVP_EncryptInit_ex(ctx, type, nullptr, reinterpret_cast<const unsigned char *>(key.constData()),
                                              reinterpret_cast<const unsigned char *>(iv.constData())) == 1
                    && EVP_CIPHER_CTX_set_padding(ctx, 0) == 1
                    && EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char *>(out.data()), &n,
                                         reinterpret_cast<const unsigned char *>(in.constData()), int(in.size())) == 1
                    && EVP_EncryptFinal_ex(ctx, reinterpret_cast<unsigned char *>(out.data()) + n, &tail) == 1;
    EVP_CIPHER_CTX_free(ctx);
    if (!ok)
        return {};
    out.resize(n + tail);
    return out;
}

} // namespace

quint16 RadioCrc(const QByteArray &bytes)
{
    quint16 crc = 0;
    for (const char c : bytes) {
        for (int bit = 7; bit >= 0; --bit) {
            const bool in = (quint8(c) >> bit) & 1;
            const bool top = crc & 0x8000;
            crc = quint16(crc << 1);
            if (in != top)
                crc ^= 0x3D65;
        }
    }
    return quint16(~crc);
}

QByteArray WithFormatACrcs(const QByteArray &telegram)
{
    // First block: L, C, M, A; then blocks of 16 bytes, the last one as long as is left.
    QByteArray out;
    int at = 0;
    for (int size = 10; at < telegram.size(); size = 16) {
        const QByteArray block = telegram.mid(at, size);
        out += block + crcBytes(block);
        at += int(block.size());
    }
    return out;
}

QByteArray WithFormatBCrcs(const QByteArray &telegram)
{
    // Blocks 1 and 2 (up to 123 bytes of data) share the first CRC; block 3 has its own.
    QByteArray head = telegram.left(123);
    const QByteArray third = telegram.mid(123);
    const int crcs = third.isEmpty() ? 2 : 4;
    head[0] = char(quint8(head.at(0)) + crcs);
    QByteArray out = head + crcBytes(head);
    if (!third.isEmpty())
        out += third + crcBytes(third);
    return out;
}

QByteArray EncryptCbc(const QByteArray &key, const QByteArray &iv, const QByteArray &plain)
{
    return cipher(EVP_aes_128_cbc(), key, iv, plain);
}

QByteArray EncryptCtr(const QByteArray &key, const QByteArray &counter, const QByteArray &plain)
{
    return cipher(EVP_aes_128_ctr(), key, counter, plain);
}

} // namespace ravset::sim
