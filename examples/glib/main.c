/* SPDX-License-Identifier: GPL-2.0-or-later */
/*
 * A front end in C and GLib: GSubprocess and a GMainLoop.
 *   rip-glib BEGINNING LENGTH RIPPER [ARG ...]
 * rips a track through Tambelo_plugin-cdparanoia-rip, prints each
 * percentage as it comes, then "done", "cancelled" or "failed: " and the
 * ripper's words; SIGINT or SIGTERM cancels. Exits with the command's
 * status. Numbers are shown in the user's locale.
 */
#include <locale.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <gio/gio.h>
#include <gio/gunixinputstream.h>
#include <glib-unix.h>

static GMainLoop *loop;
static GSubprocess *rip;
static GString *pending;
static gboolean cancelled;

/* The exit, after the end of the lines: how the rip ended. */
static void exited(GObject *source, GAsyncResult *result, gpointer data)
{
	char words[256] = "";
	g_subprocess_wait_finish(rip, result, NULL);
	if (g_subprocess_get_successful(rip)) {
		printf("%.1f%%\ndone\n", 100.0); /* exit 0: the whole track */
	} else if (cancelled) {
		puts("cancelled");
	} else {
		GInputStream *err = g_subprocess_get_stderr_pipe(rip);
		ssize_t n = g_input_stream_read(err, words, sizeof words - 1,
		    NULL, NULL);
		words[n > 0 ? n : 0] = '\0';
		words[strcspn(words, "\n")] = '\0';
		fprintf(stderr, "failed: %s\n",
		    strstr(words, ": ") ? strstr(words, ": ") + 2 : words);
	}
	g_main_loop_quit(loop);
	(void)source, (void)data;
}

/* Each line is "[P <number> "<30 bytes>"]\n", framed by its length (the
 * bar may hold a line feed). g_ascii_strtod reads a point in every
 * locale; strtod follows LC_NUMERIC. */
static gboolean read_lines(int fd, GIOCondition condition, gpointer data)
{
	char bytes[4096];
	ssize_t n = read(fd, bytes, sizeof bytes);
	g_string_append_len(pending, bytes, n > 0 ? n : 0);
	while (pending->len >= 3) {
		const char *space =
		    memchr(pending->str + 3, ' ', pending->len - 3);
		if (strncmp(pending->str, "[P ", 3) != 0) {
			g_string_erase(pending, 0, 1);
			continue;
		}
		if (space == NULL || pending->str + pending->len < space + 35)
			break;
		double f = g_ascii_strtod(pending->str + 3, NULL);
		if (f == f)
			printf("%.1f%%\n", 100 * CLAMP(f, 0.0, 1.0));
		g_string_erase(pending, 0, space + 35 - pending->str);
	}
	fflush(stdout);
	if (n <= 0)
		g_subprocess_wait_async(rip, NULL, exited, NULL);
	return (void)condition, (void)data, n > 0;
}

static gboolean cancel(gpointer data)
{
	cancelled = TRUE;
	g_subprocess_send_signal(rip, SIGTERM); /* the command ends the rip */
	return (void)data, G_SOURCE_CONTINUE;
}

int main(int argc, char *argv[])
{
	GError *error = NULL;
	(void)argc;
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
	pending = g_string_new("");
	g_unix_signal_add(SIGINT, cancel, NULL);
	g_unix_signal_add(SIGTERM, cancel, NULL);
	g_unix_fd_add(g_unix_input_stream_get_fd(G_UNIX_INPUT_STREAM(
	                  g_subprocess_get_stdout_pipe(rip))),
	    G_IO_IN, read_lines, NULL);
	g_main_loop_run(loop);
	return g_subprocess_get_if_signaled(rip)
	    ? 128 + g_subprocess_get_term_sig(rip)
	    : g_subprocess_get_exit_status(rip);
}
