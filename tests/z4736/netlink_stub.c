/* Stands in for libnl-route-3 in socketcan_netlink_test: a library that the
 * loader takes under that name (libnl-route-3.so.200) but that has none of
 * its functions, as a broken or foreign installation would. */
int z4736_netlink_stub(void);
int z4736_netlink_stub(void) { return 0; }
