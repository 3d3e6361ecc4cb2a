// The core's value types. They are Qt Core's own types under the names the core uses; nothing here
// wraps or copies them. Usable from any thread, with Qt's implicit-sharing rules.
#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QDataStream>
#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QIODevice>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QTextStream>
#include <QTime>
#include <QUrl>
#include <QVariant>

using QMString = QString;
using QMByteArray = QByteArray;
using QMStringList = QStringList;
template <typename T>
using QMList = QList<T>;
template <typename K, typename V>
using QMHash = QHash<K, V>;
template <typename K, typename V>
using QMMap = QMap<K, V>;
template <typename K, typename V>
using QMMultiMap = QMultiMap<K, V>;
template <typename A, typename B>
using QMPair = QPair<A, B>;
using QMDataStream = QDataStream;
using QMBuffer = QBuffer;
using QMIODevice = QIODevice;
using QMTextStream = QTextStream;
using QMUrl = QUrl;
using QMDate = QDate;
using QMTime = QTime;
using QMDateTime = QDateTime;
using QMVariant = QVariant;

// Every stream the core writes or reads uses this version, so stored files and packets keep their layout.
inline constexpr QDataStream::Version kQMDataStreamVersion = QDataStream::Qt_4_8;
