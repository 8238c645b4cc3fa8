// SPDX-License-Identifier: GPL-2.0-or-later
// no_close_range COMMAND [ARG ...]: runs COMMAND as a kernel before 5.9,
// or a container runtime's older seccomp profile, runs it: close_range(2)
// fails with ENOSYS, in it and in all that it starts.
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <unistd.h>

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

int main(int argc, char *argv[])
{
	if (argc < 2) {
		fputs("usage: no_close_range COMMAND [ARG ...]\n", stderr);
		return 2;
	}
	sock_filter code[] = {
	    BPF_STMT(BPF_LD | BPF_W | BPF_ABS,
	        offsetof(struct seccomp_data, nr)),
	    BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_close_range, 0, 1),
	    BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
	    BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
	};
	sock_fprog program = {sizeof code / sizeof code[0], code};
	if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == -1 ||
	    prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == -1) {
		perror("no_close_range: seccomp");
		return 125;
	}
	execvp(argv[1], argv + 1);
	perror(argv[1]);
	return 127;
}
