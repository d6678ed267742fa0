qv_bench(eventi morvane_desktop)
