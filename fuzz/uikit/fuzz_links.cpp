// Link texts from peers: conversion to ASCII, parsing, the "yav" event split and the query splitter.
#include "Classes/uikit/links/urldispatcher.h"
#include "Classes/uikit/strings/stringutils.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString ascii = uikit::str::toPunyCodeUrlString(text);
    const QUrl url(ascii, QUrl::StrictMode);
    QVariantMap parameters;
    uikit::URLDisptacher::eventFromUrl(url, &parameters);
    uikit::queryDictionary(text);
    uikit::unescapeFromUrl(text);
    // No environment is installed, so routing decides and does nothing.
    uikit::URLDisptacher::sharedDispatcher().dispatch(text);
    return 0;
}
