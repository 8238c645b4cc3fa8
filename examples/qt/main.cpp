// SPDX-License-Identifier: GPL-2.0-or-later
// A front end in Qt 6: rips a track through Tambelo_plugin-cdparanoia-rip
// and shows how far it is, with QProcess and signals and slots.
//
//   rip-qt BEGINNING LENGTH RIPPER [ARG ...]
//
// Prints each percentage as it comes, then "done", "cancelled" or
// "failed: " and the ripper's words. SIGINT or SIGTERM cancels the rip.
// Exits with the command's status.
#include <QCoreApplication>
#include <QLocale>
#include <QProcess>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>

#include <sys/signalfd.h>
#include <unistd.h>

// A percentage, as the user's locale writes a number.
static void show(double fraction)
{
	printf("%s%%\n",
	    qPrintable(QLocale().toString(100 * fraction, 'f', 1)));
	fflush(stdout);
}

int main(int argc, char *argv[])
{
	QCoreApplication app(argc,
	    argv); // sets the locale from the environment
	QProcess rip;
	QByteArray pending;
	bool cancelled = false;

	// Each line is "[P <number> "<30 bytes>"]\n": framed by its length,
	// as the bar may hold a line feed. QByteArray::toDouble reads a point
	// in every locale; QLocale::toDouble would not.
	QObject::connect(&rip, &QProcess::readyReadStandardOutput, [&] {
		pending += rip.readAllStandardOutput();
		while (pending.size() >= 3) {
			if (!pending.startsWith("[P ")) {
				pending.remove(0, 1);
				continue;
			}
			qsizetype space = pending.indexOf(' ', 3);
			if (space == -1 || pending.size() < space + 2 + 30 + 3)
				break;
			bool ok = false;
			double f = pending.mid(3, space - 3).toDouble(&ok);
			pending.remove(0, space + 2 + 30 + 3);
			if (ok && f == f)
				show(qBound(0.0, f, 1.0));
		}
	});
	QObject::connect(&rip, &QProcess::finished,
	    [&](int status, QProcess::ExitStatus how) {
		    if (how == QProcess::NormalExit && status == 0) {
			    show(1); // the ripper's exit 0: the whole track
			    puts("done");
		    } else if (cancelled) {
			    puts("cancelled");
		    } else {
			    QByteArray words =
			        rip.readAllStandardError().split('\n')[0];
			    fprintf(stderr, "failed: %s\n",
			        words.mid(words.indexOf(": ") + 2).constData());
		    }
		    app.exit(
		        how == QProcess::NormalExit ? status : 128 + SIGKILL);
	    });

	// SIGINT and SIGTERM through a descriptor; the command is started
	// with none blocked, as QProcess keeps the mask.
	sigset_t cancels;
	sigemptyset(&cancels);
	sigaddset(&cancels, SIGINT);
	sigaddset(&cancels, SIGTERM);
	sigprocmask(SIG_BLOCK, &cancels, nullptr);
	QSocketNotifier cancel(signalfd(-1, &cancels, SFD_CLOEXEC),
	    QSocketNotifier::Read);
	QObject::connect(&cancel, &QSocketNotifier::activated, [&] {
		signalfd_siginfo info;
		if (read(static_cast<int>(cancel.socket()), &info,
		        sizeof info) > 0) {
			cancelled = true;
			rip.terminate(); // SIGTERM: the command ends the whole
			                 // rip
		}
	});
	rip.setChildProcessModifier([] {
		sigset_t none;
		sigemptyset(&none);
		sigprocmask(SIG_SETMASK, &none, nullptr);
	});
	QObject::connect(&rip, &QProcess::errorOccurred,
	    [&](QProcess::ProcessError e) {
		    if (e == QProcess::FailedToStart) {
			    fprintf(stderr, "failed: %s\n",
			        qPrintable(rip.errorString()));
			    app.exit(127);
		    }
	    });
	rip.start("Tambelo_plugin-cdparanoia-rip", app.arguments().mid(1));
	return app.exec();
}
