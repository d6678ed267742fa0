# The ICE server addresses the service hands over, as the call window's stack takes them.
qv_fuzz(server_ice morvane_desktop)
