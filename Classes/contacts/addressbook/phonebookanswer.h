// The server's answer to a phone-book upload: a small JSON status {"response": {"statusCode": n,
// "statusDetailCode": m}}. Plain Qt Core, so that any bytes can be tried against it.
#pragma once

#include <QByteArray>
#include <QString>

// Anything larger is no answer, and is not read further.
constexpr qint64 kMaxPhoneBookAnswerBytes = 64 * 1024;

struct PhoneBookAnswer {
    int status = 0;
    int detail = 0;
    bool done = false; // the server took the upload (status 200)
};

// An answer that is not JSON by its type, empty or over the bound reads as no answer (0, 204).
PhoneBookAnswer readPhoneBookAnswer(const QString& mimeType, const QByteArray& bytes);
