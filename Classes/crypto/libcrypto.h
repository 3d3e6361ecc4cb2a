// The few functions of the system's libcrypto that the app's ciphers call (AES for stored data, Blowfish
// for the web-session token), looked up in the library when first needed instead of linked: a start that
// enciphers nothing never maps the library, reads its symbol tables or relocates its pages. Any thread;
// the first call loads the library, later calls return the same table.
#pragma once

#ifndef OPENSSL_SUPPRESS_DEPRECATED
#define OPENSSL_SUPPRESS_DEPRECATED // Blowfish is kept by OpenSSL 3 only among its deprecated calls
#endif
#include <openssl/blowfish.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <QString>
#include <optional>

namespace crypto {

// Each member has the type of the library function it stands for, so a call is checked against the
// installed headers.
struct LibCrypto {
    decltype(&::EVP_CIPHER_CTX_new) cipherContextNew = nullptr;
    decltype(&::EVP_CIPHER_CTX_free) cipherContextFree = nullptr;
    decltype(&::EVP_CIPHER_CTX_set_padding) cipherContextSetPadding = nullptr;
    decltype(&::EVP_CipherInit_ex) cipherInit = nullptr;
    decltype(&::EVP_CipherUpdate) cipherUpdate = nullptr;
    decltype(&::EVP_aes_256_ecb) aes256Ecb = nullptr;
    decltype(&::BF_set_key) blowfishSetKey = nullptr;
    decltype(&::BF_encrypt) blowfishEncrypt = nullptr;
    decltype(&::BF_decrypt) blowfishDecrypt = nullptr;
    decltype(&::OPENSSL_cleanse) cleanse = nullptr;
};

// The library the build was made against, loaded once for the life of the process. Null when it cannot
// be loaded or lacks one of the functions; `error` then says why (the reason is also logged once).
const LibCrypto* libCrypto(QString* error = nullptr);

// Loads `fileName` and resolves every function of the table from it; nothing, with `error` set, when the
// library cannot be opened or lacks a function (it is then closed again). libCrypto() uses this once.
std::optional<LibCrypto> loadLibCrypto(const char* fileName, QString* error = nullptr);

// The file name libCrypto() loads: the library's run-time name, as the dynamic loader finds it.
const char* libCryptoFileName();

} // namespace crypto
