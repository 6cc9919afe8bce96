// The history export: whatever text a name, a network or a grade holds, the CSV reads back (by
// a strict RFC 4180 reader) as the same rows and columns, every text cell exactly the exported
// text (formula-guarded as csvSafeText makes it).
#include "fuzz_support.h"

#include "history/history_export.h"

#include <fuzzer/FuzzedDataProvider.h>

using namespace tarvik;

namespace {

constexpr qsizetype kColumns = 15;

// RFC 4180: records end in CR LF, fields split at commas; a quoted field may hold anything, with
// a quote doubled. Anything else (a stray quote, a bare CR or LF outside quotes, text after a
// closing quote, a missing final CR LF) is malformed and answers none.
std::optional<QList<QStringList>> readCsv(const QString& csv) {
    QList<QStringList> records;
    QStringList record;
    QString field;
    qsizetype i = 0;
    const qsizetype n = csv.size();
    while (i < n) {
        if (csv[i] == u'"') {
            ++i;
            for (;;) {
                if (i >= n) {
                    return std::nullopt;  // unterminated quote
                }
                if (csv[i] == u'"') {
                    if (i + 1 < n && csv[i + 1] == u'"') {
                        field += u'"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                field += csv[i++];
            }
        } else {
            while (i < n && csv[i] != u',' && csv[i] != u'\r' && csv[i] != u'\n') {
                if (csv[i] == u'"') {
                    return std::nullopt;  // a quote inside an unquoted field
                }
                field += csv[i++];
            }
        }
        if (i < n && csv[i] == u',') {
            record.append(field);
            field.clear();
            ++i;
        } else if (i + 1 < n && csv[i] == u'\r' && csv[i + 1] == u'\n') {
            record.append(field);
            field.clear();
            records.append(record);
            record.clear();
            i += 2;
        } else {
            return std::nullopt;  // a bare CR or LF, text after a closing quote, or no CR LF at the
                                  // end
        }
    }
    return records;
}

QString takeText(FuzzedDataProvider& input) {
    const std::string bytes = input.ConsumeRandomLengthString(200);
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

std::optional<QString> takeOptionalText(FuzzedDataProvider& input) {
    if (input.ConsumeBool()) {
        return std::nullopt;
    }
    return takeText(input);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    const QDateTime at = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);

    HistoryEntry lan;
    lan.direction = takeText(input);
    lan.peerName = takeText(input);
    lan.peerKind = takeText(input);
    lan.myRole = takeText(input);
    lan.networkType = takeText(input);
    lan.networkId = takeOptionalText(input);
    lan.dlMbps = input.ConsumeFloatingPoint<double>();
    lan.ulMbps = input.ConsumeFloatingPoint<double>();
    lan.pingMs = input.ConsumeFloatingPoint<double>();
    lan.jitterMs = input.ConsumeFloatingPoint<double>();
    lan.sameHost = input.ConsumeBool();
    lan.createdAt = at;

    InternetHistoryEntry internet;
    internet.grade = takeOptionalText(input);
    internet.networkType = takeText(input);
    internet.networkId = takeOptionalText(input);
    internet.dlMbps = input.ConsumeFloatingPoint<double>();
    if (input.ConsumeBool()) {
        internet.jitterMs = input.ConsumeFloatingPoint<double>();
    }
    if (input.ConsumeBool()) {
        internet.bloatMs = input.ConsumeFloatingPoint<double>();
    }
    internet.createdAt = at;

    const QString csv = toCsv({lan}, {internet});
    const std::optional<QList<QStringList>> records = readCsv(csv);
    if (!records) {
        fuzz::fail("the export is not well-formed CSV");
    }
    if (records->size() != 3) {
        fuzz::fail("the export does not read back as a header and two rows");
    }
    for (const QStringList& record : *records) {
        if (record.size() != kColumns) {
            fuzz::fail("a row does not read back with every column");
        }
    }
    // Same time: the LAN row comes first. Columns as in the header.
    const QStringList& l = (*records)[1];
    const QStringList& i = (*records)[2];
    const auto same = [](const QString& cell, const QString& text) {
        return cell == csvSafeText(text);
    };
    if (l[0] != u"lan" || !same(l[2], lan.networkType) ||
        !same(l[3], lan.networkId.value_or(QString())) || !same(l[4], lan.peerName) ||
        !same(l[5], lan.peerKind) || !same(l[6], lan.direction) || !same(l[7], lan.myRole) ||
        l[14] != (lan.sameHost ? u"true" : u"false")) {
        fuzz::fail("a LAN text cell does not read back as exported");
    }
    if (i[0] != u"internet" || !same(i[2], internet.networkType) ||
        !same(i[3], internet.networkId.value_or(QString())) ||
        (internet.grade ? !same(i[13], *internet.grade) : !i[13].isEmpty())) {
        fuzz::fail("an internet text cell does not read back as exported");
    }
    return 0;
}
