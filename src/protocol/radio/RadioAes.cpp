#include "protocol/radio/RadioAes.h"

#include <openssl/evp.h>

#include <memory>

namespace ravset::radio {
namespace {

struct ContextFree {
    void operator()(EVP_CIPHER_CTX *c) const { EVP_CIPHER_CTX_free(c); }
};
using Context = std::unique_ptr<EVP_CIPHER_CTX, ContextFree>;

// One call of the cipher over `data`; empty on any failure of the library.
QByteArray Run(const EVP_CIPHER *cipher, bool decrypt, const AesKey &key, const AesBlock &iv, QByteArrayView data)
{
    Context ctx(EVP_CIPHER_CTX_new());
    if (!ctx)
        return {};
    if (EVP_CipherInit_ex(ctx.get(), cipher, nullptr, key.bytes.data(), iv.data(), decrypt ? 0 : 1) != 1)
        return {};
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    QByteArray out(data.size() + 16, Qt::Uninitialized);
    int written = 0;
    int last = 0;
    auto *o = reinterpret_cast<unsigned char *>(out.data());
    if (EVP_CipherUpdate(ctx.get(), o, &written, reinterpret_cast<const unsigned char *>(data.data()),
                         int(data.size())) != 1
        || EVP_CipherFinal_ex(ctx.get(), o + written, &last) != 1)
        return {};
    out.resize(written + last);
    return out;
}

} // namespace

QByteArray DecryptCbc(const AesKey &key, const AesBlock &iv, QByteArrayView data)
{
    if (data.isEmpty() || data.size() % 16 != 0)
        return {};
    return Run(EVP_aes_128_cbc(), true, key, iv, data);
}

QByteArray CryptCtr(const AesKey &key, const AesBlock &counter, QByteArrayView data)
{
    if (data.isEmpty())
        return {};
    // OpenSSL counts the whole 128-bit block up, which for fewer than 256 blocks is the
    // same as counting its last byte.
    return Run(EVP_aes_128_ctr(), false, key, counter, data);
}

} // namespace ravset::radio
