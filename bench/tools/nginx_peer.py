"""nginx as a peer server for the HTTP benchmarks: one worker in the
foreground, files under a work folder's www/, and /hello answering a fixed
body. Also the port helpers the benchmarks share."""
import os
import socket
import subprocess
import time

NGINX_CONF = """
daemon off;
master_process off;
worker_processes 1;
pid {dir}/nginx.pid;
error_log {dir}/error.log;
events {{ worker_connections 256; }}
http {{
  access_log off;
  keepalive_requests 100000;
  client_body_temp_path {dir}/body;
  proxy_temp_path {dir}/proxy;
  fastcgi_temp_path {dir}/fastcgi;
  uwsgi_temp_path {dir}/uwsgi;
  scgi_temp_path {dir}/scgi;
  sendfile off;
  server {{
    listen 127.0.0.1:{port};
    root {dir}/www;
    location = /hello {{ default_type text/plain; return 200 "{body}"; }}
  }}
}}
"""


def free_port():
    with socket.socket() as s:
        s.bind(('127.0.0.1', 0))
        return s.getsockname()[1]


def wait_port(port):
    for _ in range(500):
        try:
            socket.create_connection(('127.0.0.1', port), timeout=1).close()
            return
        except OSError:
            time.sleep(0.01)
    raise SystemExit('server did not start')


def start_nginx(workdir, body='hello world\n'):
    """Starts nginx over workdir; returns (process, port)."""
    port = free_port()
    os.makedirs(os.path.join(workdir, 'www'), exist_ok=True)
    conf = os.path.join(workdir, 'nginx.conf')
    with open(conf, 'w') as f:
        f.write(NGINX_CONF.format(dir=workdir, port=port, body=body.replace('\n', '\\n')))
    proc = subprocess.Popen(['nginx', '-p', workdir, '-c', conf],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wait_port(port)
    return proc, port
