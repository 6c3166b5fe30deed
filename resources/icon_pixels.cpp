// icon_pixels OUT.cpp PNG...: writes the pixels of each square PNG, in
// QImage's premultiplied ARGB32, as the table kIconPixels (app_icon.h) that
// app_icon.cpp makes the window's icon of. Run at build time, so that the
// program draws its icon without an image reader: a reader opens every
// image-format plugin to learn the format, and decodes.
#include <QFile>
#include <QImage>
#include <QTextStream>

#include <cstdio>

int main(int argc, char *argv[])
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s OUT.cpp PNG...\n", argv[0]);
        return 2;
    }
    QString text;
    QTextStream out(&text);
    out << "// Written by icon_pixels from the PNGs of resources/icons.\n"
           "#include \"app_icon.h\"\n\nnamespace resources {\n";
    QStringList entries;
    for (int i = 2; i < argc; ++i) {
        const QImage image =
            QImage(QString::fromLocal8Bit(argv[i])).convertToFormat(QImage::Format_ARGB32_Premultiplied);
        if (image.isNull() || image.width() != image.height()) {
            std::fprintf(stderr, "%s: %s is not a square image\n", argv[0], argv[i]);
            return 1;
        }
        const QString name = QStringLiteral("kIcon%1").arg(image.width());
        out << "static const std::uint32_t " << name << "[] = {";
        for (int y = 0; y < image.height(); ++y) {
            const auto *line = reinterpret_cast<const quint32 *>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x)
                out << (x % 8 == 0 ? "\n    " : " ")
                    << QStringLiteral("0x%1,").arg(line[x], 8, 16, QLatin1Char('0'));
        }
        out << "\n};\n";
        entries << QStringLiteral("{%1, %2}").arg(image.width()).arg(name);
    }
    out << "const IconPixels kIconPixels[] = {" << entries.join(QStringLiteral(", ")) << "};\n"
        << "const std::size_t kIconPixelsCount = " << entries.size() << ";\n\n} // namespace resources\n";
    out.flush();
    QFile file(QString::fromLocal8Bit(argv[1]));
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
        return 1;
    }
    return 0;
}
