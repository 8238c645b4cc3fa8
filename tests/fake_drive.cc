// SPDX-License-Identifier: GPL-2.0-or-later
// fake_drive: an audio CD drive for Xiph's cdparanoia, made of a disc
// image, so that the rip tests need no drive. Loaded with LD_PRELOAD, it
// takes over the five entry points of libcdda_interface that find, open
// and read a drive; the real paranoia library stays in the loop, with its
// reads, its verification and the progress display that it paints.
//
//   FAKE_DRIVE_CUE=DIR/disc.cue FAKE_DRIVE_DELAY_MS=15
//       LD_PRELOAD=libfake_drive.so cdparanoia -- 2 track2.wav
//
// FAKE_DRIVE_CUE names the CUE sheet that scripts/make-disc-image
// writes: its FILE line names the raw image beside it (2352-byte sectors
// of 16-bit little-endian stereo), and each track starts at its INDEX 01;
// the lead-out is the image's end. FAKE_DRIVE_DELAY_MS holds up each
// read, to give the rip a drive's pace (default 0).

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <time.h>

extern "C" {
#include <cdda_interface.h>
}

namespace {

const long sector_bytes = CD_FRAMESIZE_RAW;
// What a seek adds to a read's time. Paranoia's cache check refuses a
// drive that seeks faster than it can read.
const int seek_ms = 20;

FILE *image;
int delay_ms;
long next_sector = -1;

int no_cdda(cdrom_drive *, int)
{
	return 0;
}
int no_toc(cdrom_drive *d)
{
	return d->tracks;
}
int no_speed(cdrom_drive *, int)
{
	return 0;
}

// Reads a CUE sheet's FILE and INDEX 01 lines into the drive's table of
// contents and opens the image.
bool load(const char *cue_path, cdrom_drive *d)
{
	FILE *cue = fopen(cue_path, "r");
	if (cue == nullptr)
		return false;
	std::string dir = cue_path;
	size_t slash = dir.rfind('/');
	dir = slash == std::string::npos ? "" : dir.substr(0, slash + 1);
	char line[512], name[400];
	int m, s, f;
	while (fgets(line, sizeof line, cue) != nullptr) {
		if (sscanf(line, " FILE \"%399[^\"]\"", name) == 1)
			image = fopen((name[0] == '/' ? std::string(name)
			                              : dir + name)
			                  .c_str(),
			    "rb");
		else if (sscanf(line, " INDEX 01 %d:%d:%d", &m, &s, &f) == 3 &&
		    d->tracks < MAXTRK - 1) {
			TOC &t = d->disc_toc[d->tracks];
			t.bTrack = static_cast<unsigned char>(++d->tracks);
			t.dwStartSector = (m * 60 + s) * 75 + f;
		}
	}
	fclose(cue);
	if (image == nullptr || d->tracks == 0)
		return false;
	fseek(image, 0, SEEK_END);
	TOC &lead_out = d->disc_toc[d->tracks];
	lead_out.bTrack = 0xAA;
	lead_out.dwStartSector =
	    static_cast<int32_t>(ftell(image) / sector_bytes);
	d->audio_first_sector = d->disc_toc[0].dwStartSector;
	d->audio_last_sector = lead_out.dwStartSector - 1;
	return true;
}

cdrom_drive *fake(int messagedest, char **message)
{
	if (message != nullptr)
		*message = nullptr;
	const char *cue = getenv("FAKE_DRIVE_CUE");
	const char *delay = getenv("FAKE_DRIVE_DELAY_MS");
	delay_ms = delay != nullptr ? atoi(delay) : 0;
	cdrom_drive *d = static_cast<cdrom_drive *>(calloc(1, sizeof *d));
	if (d == nullptr || cue == nullptr || !load(cue, d)) {
		fprintf(stderr,
		    "fake_drive: no disc image (FAKE_DRIVE_CUE=%s)\n",
		    cue != nullptr ? cue : "");
		free(d);
		return nullptr;
	}
	d->cdda_device_name = strdup("/dev/fake-cdrom");
	d->ioctl_device_name = strdup("/dev/fake-cdrom");
	d->drive_model = strdup("fake_drive disc image");
	d->cdda_fd = d->ioctl_fd = -1;
	d->interface = TEST_INTERFACE;
	d->bigendianp = 0;
	d->nsectors = 27;
	d->messagedest = d->errordest = messagedest;
	d->enable_cdda = no_cdda;
	d->read_toc = no_toc;
	d->set_speed = no_speed;
	d->error_retry = 1;
	return d;
}

} // namespace

extern "C" {

cdrom_drive *cdda_find_a_cdrom(int messagedest, char **message)
{
	return fake(messagedest, message);
}

cdrom_drive *cdda_identify(const char *, int messagedest, char **message)
{
	return fake(messagedest, message);
}

int cdda_open(cdrom_drive *d)
{
	d->opened = 1;
	return 0;
}

long cdda_read_timed(cdrom_drive *d, void *buffer, long begin, long sectors,
    int *milliseconds)
{
	if (!d->opened || begin < d->audio_first_sector ||
	    begin + sectors > d->audio_last_sector + 1)
		return -10;
	if (delay_ms > 0) {
		timespec pause = {delay_ms / 1000, delay_ms % 1000 * 1000000L};
		nanosleep(&pause, nullptr);
	}
	if (milliseconds != nullptr)
		*milliseconds = delay_ms + (begin == next_sector ? 0 : seek_ms);
	next_sector = begin + sectors;
	if (buffer != nullptr) {
		fseek(image, begin * sector_bytes, SEEK_SET);
		if (fread(buffer, sector_bytes, static_cast<size_t>(sectors),
		        image) != static_cast<size_t>(sectors))
			return -7;
	}
	return sectors;
}

long cdda_read(cdrom_drive *d, void *buffer, long begin, long sectors)
{
	return cdda_read_timed(d, buffer, begin, sectors, nullptr);
}

} // extern "C"
