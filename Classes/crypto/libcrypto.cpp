#include "Classes/crypto/libcrypto.h"

#include <openssl/opensslv.h>

#include <QDebug>
#include <dlfcn.h>

namespace crypto {

namespace {

template <typename Fn>
bool resolve(void* handle, const char* name, Fn& slot, QString* missing) {
    void* symbol = dlsym(handle, name);
    if (!symbol) {
        if (missing->isEmpty()) {
            *missing = QString::fromLatin1(name);
        }
        return false;
    }
    slot = reinterpret_cast<Fn>(symbol);
    return true;
}

struct Loaded {
    std::optional<LibCrypto> table;
    QString error;
};

const Loaded& loaded() {
    static const Loaded once = [] {
        Loaded result;
        result.table = loadLibCrypto(libCryptoFileName(), &result.error);
        if (!result.table) {
            qWarning().noquote() << "Ciphers unavailable:" << result.error;
        }
        return result;
    }();
    return once;
}

} // namespace

const char* libCryptoFileName() {
    // The run-time name of the library whose headers the build used.
    return "libcrypto.so." OPENSSL_MSTR(OPENSSL_SHLIB_VERSION);
}

std::optional<LibCrypto> loadLibCrypto(const char* fileName, QString* error) {
    // Local: the symbols serve only this table, never the lookups of other libraries.
    void* handle = dlopen(fileName, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        if (error) {
            const char* reason = dlerror();
            *error = reason ? QString::fromLocal8Bit(reason) : QString::fromLocal8Bit(fileName);
        }
        return std::nullopt;
    }
    LibCrypto lib;
    QString missing;
    // Every function is looked up, so the first missing one is the one named.
    bool ok = resolve(handle, "EVP_CIPHER_CTX_new", lib.cipherContextNew, &missing);
    ok = resolve(handle, "EVP_CIPHER_CTX_free", lib.cipherContextFree, &missing) && ok;
    ok = resolve(handle, "EVP_CIPHER_CTX_set_padding", lib.cipherContextSetPadding, &missing) && ok;
    ok = resolve(handle, "EVP_CipherInit_ex", lib.cipherInit, &missing) && ok;
    ok = resolve(handle, "EVP_CipherUpdate", lib.cipherUpdate, &missing) && ok;
    ok = resolve(handle, "EVP_aes_256_ecb", lib.aes256Ecb, &missing) && ok;
    ok = resolve(handle, "BF_set_key", lib.blowfishSetKey, &missing) && ok;
    ok = resolve(handle, "BF_encrypt", lib.blowfishEncrypt, &missing) && ok;
    ok = resolve(handle, "BF_decrypt", lib.blowfishDecrypt, &missing) && ok;
    ok = resolve(handle, "OPENSSL_cleanse", lib.cleanse, &missing) && ok;
    if (!ok) {
        dlclose(handle);
        if (error) {
            *error = QString::fromLocal8Bit(fileName) + QStringLiteral(" has no function ") + missing;
        }
        return std::nullopt;
    }
    // The handle stays open for the life of the process: the table points into the library.
    return lib;
}

const LibCrypto* libCrypto(QString* error) {
    const Loaded& state = loaded();
    if (!state.table) {
        if (error) {
            *error = state.error;
        }
        return nullptr;
    }
    return &*state.table;
}

} // namespace crypto
