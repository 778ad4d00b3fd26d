// Program entry: the settings object first, then the main window and the
// other windows and the data module in their order, the event loop, and the
// settings written at the end of every run.

#include "app/KelvorApplication.h"
#include "app/SignalBridge.h"
#include "app/WidgetProbe.h"
#include "archive/AlarmList.h"
#include "archive/AlarmPage.h"
#include "archive/ControllerPlayerLink.h"
#include "archive/DesktopFolderOpener.h"
#include "archive/Housekeeping.h"
#include "archive/RecordingArchive.h"
#include "archive/TBrDateForm.h"
#include "archive/TFrmConfirmDel.h"
#include "monitor/CameraRecorder.h"
#include "monitor/MonitorPage.h"
#include "monitor/NetworkCameraDialog.h"
#include "monitor/RecordingController.h"
#include "monitor/RecordingRepair.h"
#include "motion/AlarmDetector.h"
#include "motion/FrameRing.h"
#include "motion/ReplayPage.h"
#include "motion/ReplayPanel.h"
#include "platform/avi/FfmpegAviWriter.h"
#include "platform/capture/CaptureSystem.h"
#include "platform/capture/NetworkDevice.h"
#include "platform/capture/TestSources.h"
#include "platform/capture/V4l2Device.h"
#include "platform/core/ErrorReport.h"
#include "platform/core/GuardedTick.h"
#include "platform/core/StandardDescriptors.h"
#include "platform/desktop/DesktopOpener.h"
#include "platform/desktop/X11ErrorGuard.h"
#include "platform/desktop/X11WindowCloser.h"
#include "platform/filesystem/Folders.h"
#include "platform/filesystem/FreeSpace.h"
#include "platform/filesystem/MountList.h"
#include "platform/filesystem/ProgramPlace.h"
#include "platform/media/MciService.h"
#include "platform/profile/Autostart.h"
#include "platform/profile/ProfileFile.h"
#include "platform/profile/QSettingsRegistryKey.h"
#include "platform/ui/ErrorReportWindow.h"
#include "platform/ui/QtMessageService.h"
#include "player/PinyinSearch.h"
#include "player/PlayListModel.h"
#include "player/PlaybackController.h"
#include "player/PlayerPanel.h"
#include "player/TFrmDisplayScr.h"
#include "player/media.h"
#include "settings/CameraSettings.h"
#include "settings/TGlobal.h"
#include "shell/AppIcon.h"
#include "shell/CodecInstaller.h"
#include "shell/PlaybackPage.h"
#include "shell/SettingsPage.h"
#include "shell/SettingsPageLogic.h"
#include "shell/ShellContext.h"
#include "shell/TFormlogin.h"
#include "shell/TFormlogout.h"
#include "shell/TFormtsxx.h"
#include "shell/TMainFrm.h"
#include "store/RowWriter.h"
#include "store/Tdbhouse.h"

#include "alarmmail/MailDispatcher.h"
#include "alarmmail/SmtpSettingsDialog.h"
#include "app/AlarmMailAdapter.h"
#include "platform/mail/SmtpClient.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>
#include <cstdio>

int main(int argc, char** argv) {
    // Before any connection is opened: no socket of ours may land on 0, 1
    // or 2, where a stray close by a library would cut it.
    keepStandardDescriptorsOpen();
    KelvorApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);

    const QString programFile = QCoreApplication::applicationFilePath();
    // The settings file, the database and the data folders: beside the
    // program, or in the user's data folder for an installed program.
    const ProgramPlace place = ProgramPlaces::forRun(programFile);
    const QString placeProblem = ProgramPlaces::prepare(place);
    TGlobal global(place.folder + QFileInfo(programFile).fileName());

    SystemClock clock;
    ErrorReport errors(clock);
    app.setErrorReport(&errors);
    ErrorReportWindow errorWindow(errors);
    // An X error on a library's connection is reported, never the end of the
    // run. It may arrive on the library's thread: the line is posted.
    X11ErrorGuard xErrors([&errors](const QString& line) {
        QMetaObject::invokeMethod(
            &errors, [&errors, line] { errors.report(QStringLiteral("X11"), line); },
            Qt::QueuedConnection);
    });
    if (!placeProblem.isEmpty())
        errors.report(QStringLiteral("data folder"), placeProblem);
    QtMessageService messages;
    QSettingsRegistryKey windowKey(QString::fromUtf16(kAppTitle));

    ShellContext ctx{global, messages, errors, windowKey, clock, place.folder};

    // The settings page and the codec: they outlive the main window.
    StatvfsFreeSpace freeSpace;
    XdgAutostart autostart;
    SystemMountList mounts;
    QtDesktopOpener desktop;
    X11WindowCloser windowCloser;
    // The codec's files come with the program, beside its file.
    CodecInstaller codec(global, messages, desktop, windowCloser, programFolderOf(programFile),
                         QDir::homePath() + QStringLiteral("/.local/lib/kelvor/codecs"));
    ctx.codec = &codec;
    SettingsPageLogic settingsLogic(global, messages, freeSpace, autostart, programFile);
    int rc = 0;
    {
        // The player draws through the MCI service and plays from the play
        // list, which the playback page's grid shows as soon as the pages
        // exist, before the window's creation steps.
        MciService mci(MciServiceOptions::fromEnvironment());
        Media media(mci, &TFrmDisplayScr::nativeClientSize);
        PlayListModel playList;
        std::unique_ptr<PlaybackController> player;
        TMainFrm mainFrm(ctx, [&](TMainFrm& w) {
            player = std::make_unique<PlaybackController>(media, messages, errors, playList);
            w.playbackPage->playerPanel->setController(*player);
            ctx.player = player.get();
        });
        player->setVolume(mainFrm.windowState().volume);
        mainFrm.settingsPage->bind(settingsLogic, mounts, messages);
        // "邮件服务器设置…": the user's own mail account, with a test mail.
        mainFrm.settingsPage->setSmtpSettingsHook([&global, &mainFrm] {
            auto* dialog = new SmtpSettingsDialog(
                global.settingsPath(), [] { return std::make_unique<SmtpClient>(); }, &mainFrm);
            dialog->setAttribute(Qt::WA_DeleteOnClose);
            dialog->open();
        });

        TFrmDisplayScr displayScr;
        displayScr.setWindowIcon(appIcon());
        displayScr.setMainWindowGeometry([&mainFrm] { return mainFrm.frameGeometry(); });
        mainFrm.playbackPage->playerPanel->attachDisplayWindow(displayScr);
        ctx.mainWindowMoved = [&displayScr] {
            displayScr.mainWindowMoved();
        };

        Tdbhouse dbhouse;
        TFormtsxx prompt;
        TFormlogout logout(global, messages);
        TFormlogin login(global, messages);
        ctx.dbhouse = &dbhouse;
        ctx.prompt = &prompt;
        ctx.logoutGate = &logout;
        ctx.loginGate = &login;

        // The PC's cameras first, then the test sources when
        // KELVOR_TEST_CAMERA asks for them, then the user's network cameras.
        auto streamInfos = std::make_shared<StreamInfoCache>();
        CaptureSystem capture([&global, streamInfos] {
            CaptureSystem::DeviceList devices = enumerateV4l2Devices();
            for (auto& d : testDevicesFromEnvironment())
                devices.push_back(std::move(d));
            for (const NetworkCamera& camera : CameraSettings::load(global.settingsPath()))
                devices.push_back(std::make_unique<NetworkDevice>(camera, streamInfos));
            return devices;
        });
        // The rows of recordings and snapshots wait here while another
        // process holds the database locked.
        RowWriter rows(dbhouse, errors);
        // Each camera writes its recordings with a writer of its own.
        RecordingController recording(
            global, rows, capture, [] { return std::make_unique<FfmpegAviWriter>(); }, clock,
            messages, errors);
        recording.setFreeSpace(&freeSpace);
        mainFrm.monitorPage->bind(recording);
        // What a network camera's connection learns of its stream shows in the
        // format list as soon as it is known.
        // It comes from a camera's thread, which may outlive the controller:
        // posted to the application, and to the controller while it lives.
        streamInfos->setChanged(
            [target = QPointer<RecordingController>(&recording)](const QString&) {
                QMetaObject::invokeMethod(
                    qApp,
                    [target] {
                        if (target)
                            target->streamsLearned();
                    },
                    Qt::QueuedConnection);
            });
        // "网络摄像机…": the user's network cameras; the device list follows.
        mainFrm.monitorPage->setNetworkCamerasHook([&] {
            QStringList pcCameras;
            for (const auto& device : enumerateV4l2Devices())
                pcCameras << device->name();
            for (const auto& device : testDevicesFromEnvironment())
                pcCameras << device->name();
            NetworkCameraDialog dialog(global.settingsPath(), pcCameras, messages, streamInfos,
                                       &mainFrm);
            dialog.exec();
            if (dialog.changed())
                recording.refillDevices();
        });
        ctx.monitor = &recording;
        // The user-level tests see a rotation within seconds.
        if (const int ms = qEnvironmentVariableIntValue("KELVOR_TEST_ROTATION_MS"); ms > 0)
            recording.setRotationIntervalMs(ms);
        RecordingRepair repair(dbhouse, errors);
        ctx.repairRecordings = [&] {
            // Never over a recording of this run.
            if (!recording.isMonitoring())
                repair.run(global.strzxylj);
        };

        // Each camera has its own frame ring and its own alarm check; the
        // replay shows the ring of the chosen camera (an empty one before any
        // camera ran).
        FrameRing noRing;
        std::map<CameraRecorder*, std::unique_ptr<FrameRing>> rings;
        std::vector<std::unique_ptr<AlarmDetector>> detectors;
        auto alarmCounter = std::make_shared<int>(1);
        FrameRing* shownRing = nullptr;
        auto showRing = [&] {
            FrameRing* ring = &noRing;
            if (const auto it = rings.find(recording.camera(recording.deviceName()));
                it != rings.end())
                ring = it->second.get();
            if (ring == shownRing)
                return;
            shownRing = ring;
            mainFrm.replayPanel->bind(*ring);
            mainFrm.replayPage->bind(*ring);
            ctx.replay = ring;
        };
        QObject::connect(
            &recording, &RecordingController::cameraAdded, &recording, [&](CameraRecorder* camera) {
                auto& ring = rings[camera];
                ring = std::make_unique<FrameRing>();
                camera->setFrameRing(ring.get());
                detectors.push_back(std::make_unique<AlarmDetector>(
                    global, rows, *camera, clock, errors, ctx.programFolder, alarmCounter));
                showRing();
            });
        QObject::connect(&recording, &RecordingController::stateChanged, &recording, showRing);
        showRing();
        // One camera's failing check (its snapshot cannot be written) is
        // reported under its name and never keeps the others from theirs.
        ctx.alarmCheck = [&detectors, &errors] {
            for (const auto& d : detectors)
                runGuarded(QStringLiteral("tbjTimer %1").arg(d->cameraName()), errors,
                           [&d] { d->checkForAlarm(); });
        };

        // Alarm mail: tsend's tick mails the waiting snapshots.
        SmtpClient smtp;
        AlarmMailAdapter alarmMail(global);
        MailDispatcher mailDispatcher(dbhouse, smtp, alarmMail, clock, errors, ctx.programFolder);
        alarmMail.attach(&mailDispatcher);
        ctx.alarmMail = [&alarmMail] {
            alarmMail.tick();
        };
        // The alarm page fills the main window's TabSheet3; its ">>>" buttons
        // open the date picker.
        AlarmList alarmList(dbhouse, clock, messages, errors, ctx.programFolder);
        AlarmPage alarmPage(alarmList, [](QDate initial, QWidget* parent) {
            return TBrDateForm::pick(initial, parent);
        });
        alarmPage.placeInto(
            *mainFrm.PageControl1->findChild<QWidget*>(QStringLiteral("TabSheet3")));
        ctx.showAlarmPage = [&alarmPage] {
            alarmPage.ShowAlarmPage();
        };

        PinyinSearch search(*mainFrm.playbackPage->PYEdit,
                            *mainFrm.playbackPage->playerPanel->sglist,
                            [&player](int index) { player->playEntry(index); });
        ctx.activateSearch = [&search] {
            search.activate();
        };

        // The recording archive of the playback page and the disk
        // housekeeping with its two timers.
        DesktopFolderOpener folderOpener;
        ControllerPlayerLink playerLink(*player);
        RecordingArchive archive(global, dbhouse, clock, messages, errors, folderOpener,
                                 *mainFrm.playbackPage, playList);
        archive.setPlayer(&playerLink);
        archive.setConfirmDelete([&mainFrm] { return TFrmConfirmDel::ask(&mainFrm); });
        mainFrm.playbackPage->bindArchive(&archive, [&mainFrm, &clock] {
            return TBrDateForm::pick(clock.now().date(), &mainFrm);
        });
        Housekeeping housekeeping(global, dbhouse, freeSpace, clock, errors);
        housekeeping.setShowLivePage([&mainFrm] {
            if (mainFrm.PageControl1->currentIndex() != 0)
                mainFrm.PageControl1->setCurrentIndex(0);
        });
        // The user-level tests run the housekeeping's minutes in seconds.
        if (const int divisor = qEnvironmentVariableIntValue("KELVOR_TEST_HOUSEKEEPING_DIVISOR");
            divisor > 1) {
            for (QTimer* t : {&housekeeping.typdel(), &housekeeping.tdelsj()})
                t->setInterval(t->interval() / divisor);
        }
        housekeeping.start();

        SignalBridge bridge;
        QObject::connect(&bridge, &SignalBridge::terminationRequested, &mainFrm,
                         &TMainFrm::shutdownRequested);
        if (const QString probe = WidgetProbe::pathFromEnvironment(); !probe.isEmpty())
            QObject::connect(&bridge, &SignalBridge::probeRequested, &mainFrm,
                             [probe] { WidgetProbe::write(probe); });

        mainFrm.showMaximized();
        QTimer::singleShot(1500, &mainFrm, &TMainFrm::fillScreenWhenNotMaximised);
        // A database made by an older build gets the archive's indexes.
        archive.ensureIndexes();
        // A close during the first showing (SIGTERM at the entry gate) may
        // have been answered by a dialog's own loop before this one runs.
        if (!mainFrm.closedForGood())
            rc = QApplication::exec();
        // A run that ended without the window's close (a session manager's
        // quit) takes the close path here, while every window still exists.
        mainFrm.finishRun();
        housekeeping.stop();
        mainFrm.playbackPage->bindArchive(nullptr, {});

        // Nothing may call into the player or the video window once they go.
        ctx.activateSearch = nullptr;
        ctx.showAlarmPage = nullptr;
        ctx.mainWindowMoved = nullptr;
        ctx.player = nullptr;
        ctx.alarmMail = nullptr;
        ctx.repairRecordings = nullptr;
        ctx.replay = nullptr;
        ctx.alarmCheck = nullptr;
        streamInfos->setChanged({});
    }

    try {
        global.WriteSettings();
    } catch (const ProfileWriteError& e) {
        std::fprintf(stderr, "kelvor: %s\n", e.what());
    }
    return rc;
}
