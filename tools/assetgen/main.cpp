// Turns the program's SVG mark into the image assets the desktop program
// loads beside its executable: the tray icon "cvicon.ico" (several sizes,
// PNG-compressed entries) and the logo "img/Logo_Cuadrado_Negro.png".
// Usage: corvane_assetgen MARK.svg OUTPUT_FOLDER...
//        corvane_assetgen --hicolor MARK.svg THEME_FOLDER
// The second form draws the menu icon for the icon theme: THEME_FOLDER/NxN/apps/corvane.png
// for every size a desktop asks for, 16 to 512 pixels.

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QtEndian>

#include <cstdio>

namespace {

QImage render(QSvgRenderer& svg, int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    svg.render(&painter);
    return image;
}

QByteArray png(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

void appendLe16(QByteArray& out, quint16 value)
{
    const quint16 le = qToLittleEndian(value);
    out.append(reinterpret_cast<const char*>(&le), 2);
}

void appendLe32(QByteArray& out, quint32 value)
{
    const quint32 le = qToLittleEndian(value);
    out.append(reinterpret_cast<const char*>(&le), 4);
}

// An ICO file whose entries are PNG images, the form Windows reads since Vista.
QByteArray ico(QSvgRenderer& svg, const QList<int>& sizes)
{
    QList<QByteArray> images;
    for (int size : sizes)
        images.append(png(render(svg, size)));
    QByteArray out;
    appendLe16(out, 0);  // reserved
    appendLe16(out, 1);  // type: icon
    appendLe16(out, quint16(sizes.size()));
    quint32 offset = 6 + 16 * quint32(sizes.size());
    for (qsizetype i = 0; i < sizes.size(); ++i) {
        const int size = sizes[i];
        out.append(char(size >= 256 ? 0 : size));  // width, 0 means 256
        out.append(char(size >= 256 ? 0 : size));  // height
        out.append(char(0));                       // palette
        out.append(char(0));                       // reserved
        appendLe16(out, 1);                        // colour planes
        appendLe16(out, 32);                       // bits per pixel
        appendLe32(out, quint32(images[i].size()));
        appendLe32(out, offset);
        offset += quint32(images[i].size());
    }
    for (const QByteArray& image : images)
        out.append(image);
    return out;
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const bool hicolor = argc == 4 && QByteArray(argv[1]) == "--hicolor";
    if (hicolor) {
        QSvgRenderer svg(QString::fromLocal8Bit(argv[2]));
        if (!svg.isValid()) {
            std::fprintf(stderr, "corvane_assetgen: cannot read %s\n", argv[2]);
            return 1;
        }
        for (int size : {16, 22, 24, 32, 48, 64, 128, 256, 512}) {
            const QString path =
                QStringLiteral("%1/%2x%2/apps/corvane.png").arg(QString::fromLocal8Bit(argv[3])).arg(size);
            if (!writeFile(path, png(render(svg, size)))) {
                std::fprintf(stderr, "corvane_assetgen: cannot write %s\n", qPrintable(path));
                return 1;
            }
        }
        return 0;
    }
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s MARK.svg OUTPUT_FOLDER...\n       %s --hicolor MARK.svg THEME_FOLDER\n",
                     argv[0], argv[0]);
        return 2;
    }
    QSvgRenderer svg(QString::fromLocal8Bit(argv[1]));
    if (!svg.isValid()) {
        std::fprintf(stderr, "corvane_assetgen: cannot read %s\n", argv[1]);
        return 1;
    }
    const QByteArray icon = ico(svg, {16, 24, 32, 48, 64, 256});
    const QByteArray logo = png(render(svg, 256));
    for (int i = 2; i < argc; ++i) {
        const QString folder = QString::fromLocal8Bit(argv[i]);
        if (!writeFile(folder + QStringLiteral("/cvicon.ico"), icon)
            || !writeFile(folder + QStringLiteral("/img/Logo_Cuadrado_Negro.png"), logo)) {
            std::fprintf(stderr, "corvane_assetgen: cannot write into %s\n", argv[i]);
            return 1;
        }
    }
    return 0;
}
