# norvenc's MP4 cases, run by the 32-bit tree and, through the bridge, by the
# 64-bit one: B-frames 0 to 3, each over two IDR periods or more with the
# last one cut short, two key-frame intervals, an NTSC rate. Each case's
# argument is B-frames:keyint:frames:rate.
set(norvenc_mp4_case_names b0 b1 b2 b3)
set(norvenc_mp4_case_args 0:12:30:25 1:15:33:25 2:12:28:30000/1001 3:15:31:25)
