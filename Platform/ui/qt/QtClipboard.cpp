/*
 * Answers the model's clipboard calls from the desktop clipboard, fetched anew on each call, so
 * nothing is cached here.
 */
#include "Platform/ui/qt/QtClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace Zint::gui::qt {

namespace {
QString MimeOf(const std::string& format) { return QString::fromStdString(MimeTypeOf(format)); }
} // namespace

bool QtClipboard::Has(const std::string& format) {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    return data && data->hasFormat(MimeOf(format));
}

std::optional<std::vector<uint8_t>> QtClipboard::Get(const std::string& format) {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    // An absent format gives nullopt, while one that is present without bytes gives an empty
    // vector.
    if (!data || !data->hasFormat(MimeOf(format))) return std::nullopt;
    const QByteArray bytes = data->data(MimeOf(format));
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

bool QtClipboard::Set(const std::string& format, const std::vector<uint8_t>& bytes) {
    // The formats already there stay beside the new one.
    auto* data = new QMimeData();
    // Has to happen before setMimeData, which replaces the whole content. The same format is
    // skipped, since its new bytes follow.
    if (const QMimeData* old = QGuiApplication::clipboard()->mimeData())
        for (const QString& f : old->formats())
            if (f != MimeOf(format)) data->setData(f, old->data(f));
    data->setData(MimeOf(format), QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())));
    // The clipboard takes ownership of `data`, so it is not deleted here.
    QGuiApplication::clipboard()->setMimeData(data);
    return true;
}

void QtClipboard::Clear() { QGuiApplication::clipboard()->clear(); }

} // namespace Zint::gui::qt
