// SPDX-License-Identifier: GPL-2.0-or-later
// A front end in Qt 6, with QProcess and signals and slots:
//   rip-qt BEGINNING LENGTH RIPPER [ARG ...]
// rips a track through Tambelo_plugin-cdparanoia-rip, prints each
// percentage as it comes, then "done", "cancelled" or "failed"; the
// command's words go to standard error as they come, for the user to
// read. SIGINT or SIGTERM cancels. Exits with the command's status.
// Numbers are shown in the user's locale.
#include <QCoreApplication>
#include <QLocale>
#include <QProcess>

#include <csignal>
#include <cstdio>

#include "report_line.h"

static volatile sig_atomic_t cancelled;
static pid_t rip_pid;

// kill(2) is safe in a handler: SIGTERM, and the command ends the rip.
static void cancel(int)
{
	cancelled = 1;
	if (rip_pid > 0)
		kill(rip_pid, SIGTERM);
}

static void show(double fraction)
{
	printf("%s%%\n",
	    qPrintable(QLocale().toString(100 * fraction, 'f', 1)));
	fflush(stdout);
}

int main(int argc, char *argv[])
{
	// Sets the locale from the environment.
	QCoreApplication app(argc, argv);
	QProcess rip;
	QByteArray pending;

	// Lines framed by report_line.h, a byte that starts none passed over;
	// inf is clamped, nan shown as none.
	QObject::connect(&rip, &QProcess::readyReadStandardOutput, [&] {
		pending += rip.readAllStandardOutput();
		qsizetype at = 0;
		report_line line;
		while (long n = take_report_line(pending.constData() + at,
		           static_cast<size_t>(pending.size() - at), &line)) {
			at += n > 0 ? n : 1;
			if (n > 0 && line.fraction == line.fraction)
				show(qBound(0.0, line.fraction, 1.0));
		}
		pending.remove(0, at);
	});
	// The command's words, whole: to be shown, never taken apart.
	QObject::connect(&rip, &QProcess::readyReadStandardError, [&] {
		const QByteArray words = rip.readAllStandardError();
		fwrite(words.constData(), 1, static_cast<size_t>(words.size()),
		    stderr);
	});
	QObject::connect(&rip, &QProcess::finished,
	    [&](int status, QProcess::ExitStatus how) {
		    const QByteArray rest = rip.readAllStandardError();
		    fwrite(rest.constData(), 1,
		        static_cast<size_t>(rest.size()), stderr);
		    if (how == QProcess::NormalExit && status == 0) {
			    show(1); // the ripper's exit 0: the whole track
			    puts("done");
		    } else if (cancelled) {
			    puts("cancelled");
		    } else {
			    puts("failed");
		    }
		    app.exit(
		        how == QProcess::NormalExit ? status : 128 + SIGKILL);
	    });
	QObject::connect(&rip, &QProcess::errorOccurred,
	    [&](QProcess::ProcessError e) {
		    if (e == QProcess::FailedToStart) {
			    fprintf(stderr, "failed: %s\n",
			        qPrintable(rip.errorString()));
			    app.exit(127);
		    }
	    });
	signal(SIGINT, cancel);
	signal(SIGTERM, cancel);
	rip.start("Tambelo_plugin-cdparanoia-rip", app.arguments().mid(1));
	rip_pid = static_cast<pid_t>(rip.processId());
	if (cancelled) // a signal before the command had a PID
		cancel(SIGTERM);
	return app.exec();
}
