/* SPDX-License-Identifier: GPL-2.0-or-later */
/*
 * A front end in C and GLib: GSubprocess, its pipes read through GIO in
 * a GMainLoop.
 *   rip-glib BEGINNING LENGTH RIPPER [ARG ...]
 * rips a track through Tambelo_plugin-cdparanoia-rip, prints each
 * percentage as it comes, then "done", "cancelled" or "failed"; the
 * command's words go to standard error as they come, for the user to
 * read. SIGINT or SIGTERM cancels. Exits with the command's status.
 * Numbers are shown in the user's locale.
 */
#include <locale.h>
#include <signal.h>
#include <stdio.h>

#include <gio/gio.h>
#include <glib-unix.h>

#include "report_line.h"

static GMainLoop *loop;
static GSubprocess *rip;
static GByteArray *pending;
static gboolean cancelled;
static int open_pipes = 2; /* its output and its words */

/* The exit, after the end of both pipes: how the rip ended. */
static void exited(GObject *source G_GNUC_UNUSED, GAsyncResult *result,
    gpointer data G_GNUC_UNUSED)
{
	g_subprocess_wait_finish(rip, result, NULL);
	if (g_subprocess_get_successful(rip)) {
		printf("%.1f%%\ndone\n", 100.0); /* exit 0: the whole track */
	} else if (cancelled) {
		puts("cancelled");
	} else {
		puts("failed");
	}
	g_main_loop_quit(loop);
}

static void pipe_ended(void)
{
	if (--open_pipes == 0)
		g_subprocess_wait_async(rip, NULL, exited, NULL);
}

/* The command's words as they come, whole: to be shown, never taken
 * apart. */
static void read_words(GObject *err, GAsyncResult *result,
    gpointer data G_GNUC_UNUSED)
{
	g_autoptr(GBytes) bytes =
	    g_input_stream_read_bytes_finish(G_INPUT_STREAM(err), result, NULL);
	size_t size = bytes ? g_bytes_get_size(bytes) : 0;
	if (size == 0) {
		pipe_ended();
		return;
	}
	fwrite(g_bytes_get_data(bytes, NULL), 1, size, stderr);
	g_input_stream_read_bytes_async(G_INPUT_STREAM(err), 4096,
	    G_PRIORITY_DEFAULT, NULL, read_words, NULL);
}

/* Lines framed by report_line.h, a byte that starts none passed over;
 * inf is clamped, nan shown as none. At the end, the exit. */
static void read_lines(GObject *out, GAsyncResult *result,
    gpointer data G_GNUC_UNUSED)
{
	GBytes *bytes =
	    g_input_stream_read_bytes_finish(G_INPUT_STREAM(out), result, NULL);
	size_t size = bytes ? g_bytes_get_size(bytes) : 0, at = 0;
	struct report_line line;
	long n;
	if (size > 0)
		g_byte_array_append(pending, g_bytes_get_data(bytes, NULL),
		    size);
	if (bytes)
		g_bytes_unref(bytes);
	if (size == 0) {
		pipe_ended();
		return;
	}
	while ((n = take_report_line((const char *)pending->data + at,
	            pending->len - at, &line)) != 0) {
		at += n > 0 ? (size_t)n : 1;
		if (n > 0 && line.fraction == line.fraction)
			printf("%.1f%%\n",
			    100 * CLAMP(line.fraction, 0.0, 1.0));
	}
	fflush(stdout);
	g_byte_array_remove_range(pending, 0, at);
	g_input_stream_read_bytes_async(G_INPUT_STREAM(out), 4096,
	    G_PRIORITY_DEFAULT, NULL, read_lines, NULL);
}

static gboolean cancel(gpointer data G_GNUC_UNUSED)
{
	cancelled = TRUE;
	g_subprocess_send_signal(rip, SIGTERM); /* the command ends the rip */
	return G_SOURCE_CONTINUE;
}

int main(int argc G_GNUC_UNUSED, char *argv[])
{
	GError *error = NULL;
	argv[0] = "Tambelo_plugin-cdparanoia-rip";
	setlocale(LC_ALL, ""); /* as a desktop program does */
	rip = g_subprocess_newv((const char *const *)argv,
	    G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_PIPE,
	    &error);
	if (rip == NULL) {
		fprintf(stderr, "failed: %s\n", error->message);
		return 127;
	}
	loop = g_main_loop_new(NULL, FALSE);
	pending = g_byte_array_new();
	g_unix_signal_add(SIGINT, cancel, NULL);
	g_unix_signal_add(SIGTERM, cancel, NULL);
	g_input_stream_read_bytes_async(g_subprocess_get_stdout_pipe(rip), 4096,
	    G_PRIORITY_DEFAULT, NULL, read_lines, NULL);
	g_input_stream_read_bytes_async(g_subprocess_get_stderr_pipe(rip), 4096,
	    G_PRIORITY_DEFAULT, NULL, read_words, NULL);
	g_main_loop_run(loop);
	return g_subprocess_get_if_signaled(rip)
	    ? 128 + g_subprocess_get_term_sig(rip)
	    : g_subprocess_get_exit_status(rip);
}
