// Generated pictures for the loopback avatar hosts: a small PNG whose colours follow from a seed text,
// so every seeded contact has its own picture without any image library. Pure functions.
#pragma once

#include <QByteArray>
#include <QString>

namespace testnet::avatars {

// A `size` x `size` RGB PNG: a two-colour diagonal pattern picked from `seed`.
QByteArray generatedPng(const QString& seed, int size = 64);

// A PNG of `width` x `height` RGB pixels, `rgb` holding the rows one after another.
QByteArray rgbPng(int width, int height, const QByteArray& rgb);

// `png` with a text chunk (keyword, Latin-1 text) after its header: the picture carries its own data.
QByteArray withTextChunk(const QByteArray& png, const QByteArray& keyword, const QByteArray& text);

// The HTML page that an avatar host answers with when it has no picture or fails.
QByteArray errorPage(int status);

} // namespace testnet::avatars
