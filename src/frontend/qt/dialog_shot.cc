// corvanth-dialog-shot LANGUAGE [SCENE] OUTPUT.png: renders the patch dialog
// for the pictures in docs/. LANGUAGE is a locale name (ko_KR, en_US, ...).
// SCENE is one of
//   download  the second of five patches arriving, with speed and time left
//             (the default)
//   failure   a run that ended because the file server cannot be reached
//   repack    the question whether to repack, after the save
//   repair    a "/repair" run checking the archive, with speed and time left
// Runs offscreen, through the client's own dialog operations.
#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QThread>
#include <cstdio>
#include <cstring>
#include <string>

#include "client/patch_client.h"
#include "frontend/qt/qt_front_end.h"
#include "frontend/qt/qt_translations.h"

namespace {

using corvanth::Language;

const char* sampleNotice(Language language) {
  if (language == Language::korean) {
    return "[공지] 정기 점검 안내\r\n\r\n"
           "매주 수요일 오전 6시부터 10시까지 정기 점검이 진행됩니다.\r\n"
           "점검 중에는 게임에 접속할 수 없습니다.\r\n\r\n"
           "이번 패치에서는 새 지역과 아이템이 추가되었습니다.\r\n";
  }
  return "[Notice] Weekly maintenance\r\n\r\n"
         "The servers are down for maintenance every Wednesday from 6 to 10 a.m.\r\n"
         "The game cannot be played during maintenance.\r\n\r\n"
         "This patch adds a new region and new items.\r\n";
}

// The dialog's first texts, as its initialisation sets them.
void initialise(corvanth::PatchClient* client, corvanth::QtFrontEnd* frontEnd) {
  client->bindControls(frontEnd);
  frontEnd->setControlText(corvanth::kRemainingTimeLabel, client->message(12));
  frontEnd->setControlText(corvanth::kNoticeTitle, client->message(7));
  frontEnd->setControlText(corvanth::kStartButton, client->message(22));
  frontEnd->setControlText(corvanth::kSpeedLabel, client->message(13));
  frontEnd->enableControl(corvanth::kStartButton, false);
  frontEnd->setControlText(corvanth::kNoticeBox, sampleNotice(client->catalog().language()));
}

// A patch run a few seconds into its second of five patches.
void download(corvanth::PatchClient* client) {
  client->beginPatchPlan(5, 96000000);
  client->beginPatch(0, 18000000);
  client->beginPatch(1, 30000080);
  corvanth::TransferReport report;
  report.name = "update11.vpt";
  report.phase = corvanth::TransferReport::Phase::receiving;
  report.received = 12042240;
  report.expected = 30000080;
  report.bytesPerSecond = 1250000;
  client->reportTransfer(report);
}

// The window with a box over its middle, as the player sees both. Offscreen
// windows have no frame, so the box's title bar (its caption) is drawn here.
QPixmap withBox(QDialog* dialog, QMessageBox* box) {
  QPixmap shot = dialog->grab();
  box->show();
  QApplication::processEvents();
  QPixmap boxShot = box->grab();
  const int titleHeight = box->fontMetrics().height() + 10;
  QRect frame((shot.width() - boxShot.width()) / 2, (shot.height() - boxShot.height()) / 3,
              boxShot.width(), boxShot.height() + titleHeight);
  QPainter painter(&shot);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.fillRect(frame.translated(4, 4), QColor(0, 0, 0, 60));
  QRect title(frame.topLeft(), QSize(frame.width(), titleHeight));
  painter.fillRect(title, QColor(0x24, 0x3b, 0x55));
  const int iconSize = titleHeight - 8;
  box->windowIcon().paint(&painter, QRect(title.left() + 5, title.top() + 4, iconSize, iconSize));
  painter.setPen(Qt::white);
  painter.setFont(box->font());
  painter.drawText(title.adjusted(iconSize + 12, 0, -6, 0), Qt::AlignVCenter | Qt::AlignLeft,
                   box->windowTitle());
  painter.drawPixmap(frame.left(), frame.top() + titleHeight, boxShot);
  painter.setPen(QColor(0x24, 0x3b, 0x55));
  painter.drawRect(frame.adjusted(0, 0, -1, -1));
  box->close();
  return shot;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr,
                 "usage: corvanth-dialog-shot LANGUAGE [download|failure|repack|repair] OUTPUT.png\n");
    return 2;
  }
  const char* scene = argc == 4 ? argv[2] : "download";
  const char* output = argv[argc - 1];
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  Language language = corvanth::languageFromLocaleName(argv[1]);
  corvanth::installQtTranslations(&application, language);
  corvanth::PatchClient client(corvanth::Env::defaultEnv(), language);
  corvanth::QtFrontEnd frontEnd(language);
  initialise(&client, &frontEnd);

  QMessageBox* box = nullptr;
  if (std::strcmp(scene, "download") == 0) {
    download(&client);
  } else if (std::strcmp(scene, "failure") == 0) {
    // The file server cannot be reached; the run ends, the game cannot start.
    client.setStatus(client.message(16));
    box = corvanth::QtFrontEnd::makeBox(client.message(19), client.message(18),
                                        corvanth::BoxButtons::ok);
  } else if (std::strcmp(scene, "repack") == 0) {
    corvanth::DialogProgress save(&client, corvanth::WorkUnit::entries);
    save.report(30000, 30000);
    box = corvanth::QtFrontEnd::makeBox(client.message(34), client.message(72),
                                        corvanth::BoxButtons::yesNo);
  } else if (std::strcmp(scene, "repair") == 0) {
    // Two reports a second apart: the rate shows once its samples span one.
    client.reportVerify(9000, 20000, 380000000, 1073741824);
    QThread::msleep(1100);
    client.reportVerify(11000, 20000, 590000000, 1073741824);
  } else {
    std::fprintf(stderr, "corvanth-dialog-shot: unknown scene %s\n", scene);
    return 2;
  }
  frontEnd.applyPending();

  QDialog* dialog = frontEnd.dialog();
  dialog->show();
  QApplication::processEvents();
  QPixmap shot = box != nullptr ? withBox(dialog, box) : dialog->grab();
  if (!shot.save(QString::fromLocal8Bit(output), "PNG")) {
    std::fprintf(stderr, "corvanth-dialog-shot: cannot write %s\n", output);
    return 1;
  }
  return 0;
}
