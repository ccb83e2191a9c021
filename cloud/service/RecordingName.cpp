/*
 * Reads recording names from their right end, so a "(n)" placed after the stamp does not disturb
 * the result. The lens check on the last character decides where the type letter sits, what the
 * track name loses and whether there is a sibling.
 */
#include "RecordingName.h"

QChar RecordingDirection(QStringView name) {
    if (name.isEmpty())
        return {};
    const QChar last = name.back().toUpper();
    return last == u'F' || last == u'R' ? last : QChar();
}

QChar RecordingType(QStringView name) {
    // 20161115_093012_NF has 18 characters, so 18 - 2 = 16 points at N; without the F, 17 - 1 = 16
    // does too. An empty name or a lone "F" gives -1.
    const qsizetype at = name.size() - (RecordingDirection(name).isNull() ? 1 : 2);
    return at >= 0 ? name[at].toUpper() : QChar();
}

bool IsListedType(QChar type) {
    return type == u'N' || type == u'E' || type == u'P' || type == u'M';
}

QString TrackBaseName(QStringView name) {
    return (RecordingDirection(name).isNull() ? name : name.chopped(1)).toString();
}

QStringView RecordingStamp(QStringView name) {
    return name.left(kRecordingStampLength);
}

QString SiblingName(QStringView name) {
    if (RecordingDirection(name).isNull())
        return {};
    QString sibling = name.toString();
    // The check above lets only F, f, R and r through, so the final else is the r case.
    QChar& last = sibling.back();
    // Keep the name's own case so the sibling's file is found on case-sensitive disks.
    if (last == u'F')
        last = u'R';
    else if (last == u'f')
        last = u'r';
    else if (last == u'R')
        last = u'F';
    else
        last = u'f';
    return sibling;
}

bool IsPlainRecordingName(QStringView name) {
    if (name.isEmpty() || name.size() > kRecordingNameMax)
        return false;
    if (name.contains(u"..") || name.contains(u'/') || name.contains(u'\\') || name.contains(u':'))
        return false;
    for (const QChar c : name) {
        if (c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}
