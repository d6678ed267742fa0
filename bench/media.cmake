qv_bench(media morvane_desktop)
