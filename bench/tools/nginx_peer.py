"""nginx as a peer server for the HTTP benchmarks: one worker in the
foreground, files under a work folder's www/, and /hello answering a fixed
body; with a certificate and key it speaks HTTP/2 over TLS instead. Also
the port helpers the benchmarks share.

The binary is Debian's `nginx` package (tools/debian-packages.txt), whose
http_v2 and ssl modules are built in."""
import os
import socket
import subprocess
import time

NGINX_CONF = """
daemon off;
master_process off;
worker_processes 1;
{main}pid {dir}/nginx.pid;
error_log {dir}/error.log;
events {{ worker_connections {connections}; }}
http {{
  access_log off;
  keepalive_requests 100000;
{http}  client_body_temp_path {dir}/body;
  proxy_temp_path {dir}/proxy;
  fastcgi_temp_path {dir}/fastcgi;
  uwsgi_temp_path {dir}/uwsgi;
  scgi_temp_path {dir}/scgi;
  sendfile off;
  server {{
    listen 127.0.0.1:{port}{listen};
    root {dir}/www;
    location = /hello {{ default_type text/plain; return 200 "{body}"; }}
  }}
}}
"""


def free_port():
    with socket.socket() as s:
        s.bind(('127.0.0.1', 0))
        return s.getsockname()[1]


def wait_port(port, timeout=5, proc=None):
    """Returns once 127.0.0.1:port accepts a connection; gives up after
    `timeout` seconds, or as soon as `proc` (the server) has exited."""
    deadline = time.monotonic() + timeout
    while True:
        if proc is not None and proc.poll() is not None:
            raise SystemExit('server exited')
        try:
            socket.create_connection(('127.0.0.1', port), timeout=1).close()
            return
        except OSError:
            if time.monotonic() > deadline:
                raise SystemExit('server did not start')
            time.sleep(0.01)


def start_nginx(workdir, body='hello world\n', tls=None, tls_directives='', http2=True,
                connections=256, main_directives='', http_directives='', listen='',
                prefix=(), timeout=5):
    """Starts nginx over workdir; returns (process, port). tls, a
    (certificate file, key file) pair, serves HTTPS (HTTP/2 unless http2 is
    false), with tls_directives (e.g. 'ssl_session_tickets off;') added to
    the server. main_directives and http_directives go into those contexts,
    listen after the listen address (e.g. ' backlog=1024'); prefix is a
    tool's command line to run nginx under, timeout how long it may take to
    listen."""
    port = free_port()
    os.makedirs(os.path.join(workdir, 'www'), exist_ok=True)
    conf = os.path.join(workdir, 'nginx.conf')
    if tls:
        listen += (f' ssl{" http2" if http2 else ""};\n    ssl_certificate {tls[0]};\n'
                   f'    ssl_certificate_key {tls[1]};\n    {tls_directives}').rstrip().rstrip(';')
    with open(conf, 'w') as f:
        f.write(NGINX_CONF.format(dir=workdir, port=port, body=body.replace('\n', '\\n'),
                                  listen=listen, connections=connections,
                                  main=main_directives and main_directives + '\n',
                                  http=http_directives and f'  {http_directives}\n'))
    proc = subprocess.Popen([*prefix, 'nginx', '-p', workdir, '-c', conf],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wait_port(port, timeout, proc)
    return proc, port
