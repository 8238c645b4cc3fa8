// SPDX-License-Identifier: GPL-2.0-or-later
// A front end in Qt 6, with QProcess and signals and slots:
//   rip-qt BEGINNING LENGTH RIPPER [ARG ...]
// rips a track through Tambelo_plugin-cdparanoia-rip, prints each
// percentage as it comes, then "done", "cancelled" or "failed: " and the
// ripper's words; SIGINT or SIGTERM cancels. Exits with the command's
// status. Numbers are shown in the user's locale.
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
	QObject::connect(&rip, &QProcess::finished,
	    [&](int status, QProcess::ExitStatus how) {
		    if (how == QProcess::NormalExit && status == 0) {
			    show(1); // the ripper's exit 0: the whole track
			    puts("done");
		    } else if (cancelled) {
			    puts("cancelled");
		    } else {
			    // The first line: the ripper's words, or the
			    // status.
			    QByteArray words =
			        rip.readAllStandardError().split('\n')[0];
			    fprintf(stderr, "failed: %s\n",
			        words.mid(words.indexOf(": ") + 2).constData());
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
